// A view of a C string, for the tests that fill the core's types by hand.
#pragma once

#include <string>

#include "core/text_view.h"

inline TextView viewOf(const char* text) { return TextView(text, std::char_traits<char>::length(text)); }
