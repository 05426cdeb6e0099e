// The Windows host: reading the process environment block ("NAME=value" entries, each closed
// by a NUL, an empty entry at the end). Pure logic, built on Linux too so that its unit tests
// run there.
#pragma once

#include <cstddef>

#include "core/text_view.h"

namespace platform::windows {

/// Windows names ignore case, and Windows itself spells the interpreter's entry "ComSpec":
/// every letter a to z of each entry's name (up to its first '=' after the first character,
/// since drive entries such as "=C:=C:\DIR" begin with one) becomes A to Z, so that the entry
/// is found under "COMSPEC=". Values are left as they are.
void upperCaseEnvironmentNames(char* block);

/// Entry `index` of the block, in its order; a view whose `data` is null past the last one.
TextView environmentBlockEntry(const char* block, std::size_t index);

}  // namespace platform::windows
