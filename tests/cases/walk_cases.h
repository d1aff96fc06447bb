// The cases of the /S walk that every host with a walk runs on trees of its
// own: what is listed and what is entered, in which order, with which
// footers and totals. Each host's suite runs every case with a Tree of its
// own kind (walk_test.cpp: real directories and the built program;
// mem/walk_test.cpp: the in-memory host and the lister's entry point),
// which gives:
//
//   void file(rel, size)  a file of size bytes at rel, a path below the
//                         tree's top with '/' separators, in a directory
//                         made before
//   void dir(rel)         a directory at rel, its parent made before
//   std::vector<std::string> subdirs(rel) const
//                         the directories below rel that a walk enters (no
//                         links, no names beginning with '.'), in the
//                         host's order
//   testing_helpers::RunResult run(args)
//                         the lister with args, the tree's top as drive D:,
//                         writing plain text (no terminal)
//
// The checks on what a run wrote (path_lines, blocks_of) serve the hosts'
// other walk tests too.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "cases/listing_text.h"

namespace walk_cases {

using listing_text::arrow;
using listing_text::lines_of;
using testing_helpers::RunResult;

// Every directory of the tree from rel down, pre-order in find order, each
// as the relative path the lister prints ("" for the top, "A\B\" below
// it).
template <class Tree>
void walk_order(const Tree& t, const std::string& rel, const std::string& shown,
                std::vector<std::string>& out) {
    out.push_back(shown);
    for (const auto& n : t.subdirs(rel))
        walk_order(t, rel.empty() ? n : rel + "/" + n, shown + n + "\\", out);
}

template <class Tree>
std::vector<std::string> walk_order(const Tree& t) {
    std::vector<std::string> out;
    walk_order(t, "", "", out);
    return out;
}

// The footer path lines of a walk over drive D:, in output order.
inline std::vector<std::string> path_lines(const std::string& out) {
    std::vector<std::string> found;
    for (const auto& line : lines_of(out))
        if (line.rfind("D:\\", 0) == 0) found.push_back(line);
    return found;
}

// One listed directory of teletype output: its rows (between the opening
// blank line and the path line), the path line, and what follows the path
// line up to the next blank line (the counts line under /Z).
struct Block {
    std::vector<std::string> rows;
    std::string path;
    std::vector<std::string> after;
};

// Splits a walk's output into blocks; what follows the last block's lines
// (the tree totals) is left in tail.
inline std::vector<Block> blocks_of(const std::string& out, std::vector<std::string>* tail = nullptr) {
    std::vector<Block> blocks;
    std::vector<std::string> pending;
    bool in_footer = false;
    for (const auto& line : lines_of(out)) {
        if (line.empty()) {
            in_footer = false;
            pending.clear();
            continue;
        }
        if (line.rfind("D:\\", 0) == 0) {
            blocks.push_back(Block{pending, line, {}});
            pending.clear();
            in_footer = true;
        } else if (in_footer) {
            blocks.back().after.push_back(line);
        } else {
            pending.push_back(line);
        }
    }
    if (tail) *tail = pending;
    return blocks;
}

// Files are shown in lower case.
inline std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

inline bool holds(const std::vector<std::string>& rows, const std::string& text) {
    for (const auto& r : rows)
        if (r.find(text) != std::string::npos) return true;
    return false;
}

// --- order and what is listed ------------------------------------------------

template <class Tree>
void lists_each_directory_then_its_subtrees_in_find_order(Tree& t) {
    t.file("f_top.txt", 1);
    for (const char* d : {"ALPHA", "BETA", "GAMMA", "DELTA", "ALPHA/INNER1", "ALPHA/INNER2",
                          "GAMMA/DEEP", "GAMMA/DEEP/BOTTOM"}) {
        t.dir(d);
        std::string name = d;
        t.file(name + "/f_" + lower(name.substr(name.rfind('/') + 1)) + ".txt", 1);
    }
    const std::vector<std::string> order = walk_order(t);
    std::vector<std::string> top = t.subdirs("");
    std::vector<std::string> by_name = top;
    std::sort(by_name.begin(), by_name.end());
    if (top == by_name) std::cout << "note: find order equals name order on this file system\n";

    RunResult r = t.run({"/S", "D:\\"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected;
    for (const auto& rel : order) expected.push_back("D:\\" + rel + "*");
    EXPECT_EQ(path_lines(r.out), expected) << r.out;

    // Each block holds its own directory's file and nothing else's.
    std::vector<Block> blocks = blocks_of(r.out);
    ASSERT_EQ(blocks.size(), order.size()) << r.out;
    for (size_t i = 0; i < order.size(); ++i) {
        std::string rel = order[i];
        std::string own = "f_top.txt";
        if (!rel.empty()) {
            rel.pop_back();
            own = "f_" + lower(rel.substr(rel.rfind('\\') + 1)) + ".txt";
        }
        EXPECT_TRUE(holds(blocks[i].rows, own)) << blocks[i].path;
        EXPECT_EQ(blocks[i].rows.size(), rel.empty() ? 2u : 1u) << blocks[i].path;
    }
    EXPECT_EQ(r.out.substr(0, 1), "\n");
}

template <class Tree>
void mask_chooses_what_is_listed_not_what_is_entered(Tree& t) {
    t.file("a.txt", 100);
    t.file("b.dat", 7);
    t.dir("NOTES.TXT");  // a directory that matches, empty inside
    t.dir("DOCS");       // does not match, holds a match
    t.file("DOCS/c.txt", 2000);
    t.file("DOCS/d.dat", 5);
    t.dir("MISS");  // nothing in it matches, but its subdirectory does
    t.file("MISS/x.dat", 9);
    t.dir("MISS/SUB");
    t.file("MISS/SUB/e.txt", 30000);

    RunResult r = t.run({"/S/Z", "D:\\*.TXT"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> expected;
    for (const auto& rel : walk_order(t))
        if (rel == "" || rel == "DOCS\\" || rel == "MISS\\SUB\\") expected.push_back("D:\\" + rel + "*.TXT");
    EXPECT_EQ(path_lines(r.out), expected) << r.out;

    std::vector<std::string> tail;
    std::vector<Block> blocks = blocks_of(r.out, &tail);
    ASSERT_EQ(blocks.size(), 3u) << r.out;
    EXPECT_TRUE(holds(blocks[0].rows, "NOTES.TXT"));
    EXPECT_FALSE(holds(blocks[0].rows, "DOCS"));
    EXPECT_FALSE(holds(blocks[0].rows, "MISS"));
    EXPECT_FALSE(holds(blocks[0].rows, "b.dat"));
    EXPECT_EQ(blocks[0].after,
              std::vector<std::string>{"1 Files  " + arrow + "  100 bytes  OR  0.000 Meg        1 Subdirectories"});
    EXPECT_EQ(r.out.find("x.dat"), std::string::npos);
    EXPECT_EQ(r.out.find("d.dat"), std::string::npos);
    // DOCS and MISS were walked but add nothing to the subdirectory total.
    EXPECT_EQ(tail, std::vector<std::string>{"3 Total Files  " + arrow +
                                             "  32100 bytes  OR  0.030 Meg     1 Total Subdirectories"})
        << r.out;
}

template <class Tree>
void dot_directories_are_neither_listed_nor_entered(Tree& t) {
    // Hidden on this host means a name beginning with '.': such directories
    // (.git above all) stay out of the walk, while hidden files are listed.
    t.dir(".git");
    t.dir(".git/objects");
    t.file(".git/config", 10);
    t.file(".git/objects/pack.idx", 10);
    t.dir(".cache");
    t.file(".cache/cached.txt", 10);
    t.file(".profile", 3);
    t.dir("SUB");
    t.file("SUB/.hidden_file", 4);
    RunResult r = t.run({"/S/Z", "D:\\"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(path_lines(r.out), (std::vector<std::string>{"D:\\*", "D:\\SUB\\*"})) << r.out;
    for (const char* absent : {".git", ".GIT", "config", "objects", "OBJECTS", "pack.idx", ".cache",
                               ".CACHE", "cached.txt"})
        EXPECT_EQ(r.out.find(absent), std::string::npos) << absent << "\n" << r.out;
    EXPECT_NE(r.out.find(".profile"), std::string::npos);
    EXPECT_NE(r.out.find(".hidden_file"), std::string::npos);
    std::vector<std::string> tail;
    blocks_of(r.out, &tail);
    EXPECT_EQ(tail, std::vector<std::string>{"2 Total Files  " + arrow +
                                             "  7 bytes  OR  0.000 Meg     1 Total Subdirectories"});
}

// --- footers and totals ------------------------------------------------------

template <class Tree>
void path_line_always_counts_line_with_sums(Tree& t) {
    t.file("big.dat", 5000000000L);  // sparse; totals keep 64 bits
    t.file("small.dat", 500);
    t.dir("SUB");
    t.file("SUB/one.txt", 2);
    t.dir("ONLYDIRS");
    t.dir("ONLYDIRS/INNER");  // empty: shows nothing
    t.dir("EMPTY");           // empty: shows nothing

    std::vector<std::string> shown;
    for (const auto& rel : walk_order(t))
        if (rel == "" || rel == "SUB\\" || rel == "ONLYDIRS\\") shown.push_back("D:\\" + rel + "*");
    const std::string counts_of[] = {"2 Files  " + arrow + "  5000000500 bytes  OR  4768.372 Meg        3 Subdirectories",
                                     "1 Files  " + arrow + "  2 bytes  OR  0.000 Meg        ",
                                     "1 Subdirectories"};
    auto counts_for = [&](const std::string& path) {
        return path == "D:\\*" ? counts_of[0] : path == "D:\\SUB\\*" ? counts_of[1] : counts_of[2];
    };

    for (bool sums : {false, true}) {
        SCOPED_TRACE(sums ? "/S/Z" : "/S");
        RunResult r = t.run({sums ? "/S/Z" : "/S", "D:\\"});
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<std::string> tail;
        std::vector<Block> blocks = blocks_of(r.out, &tail);
        ASSERT_EQ(blocks.size(), shown.size()) << r.out;
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].path, shown[i]);
            EXPECT_FALSE(blocks[i].rows.empty());
            if (sums)
                EXPECT_EQ(blocks[i].after, std::vector<std::string>{counts_for(shown[i])});
            else
                EXPECT_TRUE(blocks[i].after.empty()) << shown[i];
        }
        EXPECT_EQ(r.out.find("There are no entries"), std::string::npos);
        EXPECT_EQ(r.out.find("EMPTY\\*"), std::string::npos);
        EXPECT_EQ(r.out.find("INNER\\*"), std::string::npos);
        if (sums) {
            EXPECT_EQ(tail, std::vector<std::string>{"3 Total Files  " + arrow +
                                                     "  5000000502 bytes  OR  4768.372 Meg     4 Total Subdirectories"})
                << r.out;
        } else {
            // Without /Z nothing follows the last path line.
            EXPECT_TRUE(tail.empty());
            const std::string last = shown.back() + "\n";
            EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last) << r.out;
        }
    }
}

template <class Tree>
void empty_tree_message(Tree& t) {
    t.file("a.txt", 1);
    t.dir("SUB");
    t.file("SUB/b.txt", 1);
    t.dir("EMPTY");
    const std::vector<std::string> cases[] = {
        {"/S", "D:\\*.XYZ"},
        {"/S/Z", "D:\\*.XYZ"},
        {"/S/Z/JD", "D:\\SUB\\"},  // only files there, and only directories asked for
        {"/S", "D:\\EMPTY\\"},
    };
    for (const auto& args : cases) {
        RunResult r = t.run(args);
        EXPECT_EQ(r.code, 0) << args[0] << " " << args[1];
        EXPECT_EQ(r.out, "\nThere are no entries in this directory tree matching that description!\n")
            << args[0] << " " << args[1];
    }
}

template <class Tree>
void just_directories_counts_no_files(Tree& t) {
    t.file("r.txt", 10);
    t.dir("A");
    t.file("A/a.txt", 20);
    t.dir("A/A1");
    t.dir("B");
    t.file("B/b.txt", 30);
    RunResult r = t.run({"/S/Z/JD", "D:\\"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> tail;
    std::vector<Block> blocks = blocks_of(r.out, &tail);
    ASSERT_EQ(blocks.size(), 2u) << r.out;
    EXPECT_EQ(blocks[0].path, "D:\\*");
    EXPECT_EQ(blocks[0].after, std::vector<std::string>{"2 Subdirectories"});
    EXPECT_EQ(blocks[1].path, "D:\\A\\*");
    // The totals follow the last counts line with no line break of their own.
    EXPECT_EQ(blocks[1].after, (std::vector<std::string>{"1 Subdirectories", "3 Total Subdirectories"}));
    EXPECT_TRUE(tail.empty());
    EXPECT_EQ(r.out.find("Files"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(".txt"), std::string::npos) << r.out;
    const std::string end = "D:\\A\\*\n1 Subdirectories\n3 Total Subdirectories\n";
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
}

}  // namespace walk_cases
