// Operating-system independent code only: reading, splitting and classifying the command tail.
#pragma once

#include <cstddef>

#include "core/text_view.h"
#include "core/transfer_request.h"

/// The words of a command tail, each a view into it.
struct CommandWords {
    TextView words[MaxCommandWords];
    std::size_t count = 0;      // words held, at most MaxCommandWords
    std::size_t wordsSeen = 0;  // words in the tail, also those beyond the capacity
};

/// The host's tail with, where blanks separate its words, its leading blanks dropped (a tab
/// ends the skipping) and, on hosts whose tail is upper-cased as a whole, every letter a to z
/// turned into A to Z in place. A tail of NUL-separated words keeps every byte of its words.
MutableText trimCommandTail(MutableText tail, bool upperCaseWholeTail, char wordSeparator);

/// Cuts at every `wordSeparator`, one appended: k separators give k+1 words, two in a row an
/// empty word. Only the separator separates; with the blank, a tab is part of its word.
CommandWords splitCommandTail(TextView commandTail, char wordSeparator);

/// Classifies the words of `commandTail` into a request. A keyword is recognised in any case
/// and its word upper-cased in place; other words keep their bytes. For each keyword the last
/// word that carries it decides.
TransferRequest parseCommandTail(MutableText commandTail, char wordSeparator);
