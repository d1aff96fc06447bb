// The start of a Windows program: the command line as UTF-8 words.
#pragma once

// Calls main_fn with the process's command line split into UTF-8 words
// (win32::program_args, so that names outside the ANSI code page arrive
// whole) and returns its result. The first word is replaced by the file
// name of the program's executable without ".exe" ("q" for C:\bin\q.exe),
// which is how the programs name themselves.
int run_with_utf8_args(int (*main_fn)(int, char**));
