// The switch errors that every build of each program must give alike: the
// words, the exit code and the message (without its line ends, which each
// host frames in its own way). Each host's suite runs these tables against
// its own programs: in-process and through the built programs on Linux, in
// DOSBox and under wine.
#pragma once

#include <string>
#include <vector>

struct SwitchError {
    const char* args;  // the words, separated by single blanks
    int code;
    char letter;       // the switch the message names; 0: an improper switch,
                       // '.': an improper argument (the editor), '\\': an
                       // invalid directory (the lister's target)
};

// The message a case must print, as the programs spell it.
inline std::string switch_error_message(const SwitchError& c) {
    switch (c.letter) {
    case 0: return "You used an improper switch.  Use /? for help.";
    case '.': return "You used an improper argument.  Only switches are allowed!";
    case '\\': return "Invalid directory";
    default: return std::string("You incorrectly used the /") + c.letter + " switch.  Use /? for help.";
    }
}

// The case's words, one argument each.
inline std::vector<std::string> switch_error_words(const SwitchError& c) {
    std::vector<std::string> words;
    std::string all = c.args;
    for (size_t at = 0;;) {
        size_t end = all.find(' ', at);
        words.push_back(all.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos) return words;
        at = end + 1;
    }
}

// The lister: each word alone on the command line, before any listing.
const SwitchError lister_switch_errors[] = {
    {"/O", 8, 'O'},   {"/OX", 8, 'O'},  {"/O-", 8, 'O'},
    {"/H0", 9, 'H'},  {"/H", 9, 'H'},   {"/A16", 9, 'A'},  {"/A1:8", 9, 'A'},
    {"/X", 11, 0},    {"/W/", 11, 0},   {"/-", 11, 0},     {"/4", 11, 0},
    {"/WX", 12, 'W'}, {"/wx", 12, 'W'}, {"/H12", 12, 'H'}, {"/Gq", 12, 'G'}, {"/OSx", 12, 'O'},
    {"/J", 15, 'J'},  {"/JX", 15, 'J'},
};

// The editor: the words after the file's name, the file left unchanged.
const SwitchError editor_switch_errors[] = {
    {"/OX", 8, 'O'},  {"/O", 8, 'O'},
    {"/H0", 9, 'H'},  {"/A16", 9, 'A'},
    {"/X", 11, 0},    {"/W/X", 11, 0},  {"/?", 11, 0},
    {"/WX", 12, 'W'}, {"/W5", 12, 'W'}, {"/H10", 12, 'H'},
    {"/JX", 15, 'J'}, {"/J", 15, 'J'},
    {"WORD", 14, '.'}, {"/W DEFAULT", 14, '.'},
};
