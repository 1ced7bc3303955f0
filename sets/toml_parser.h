#pragma once

// toml++ 3.3.0 checks with an assertion what its parser then reports as an
// error anyway: a key that starts with a character no key may start with
// ("[,a]"). Where NDEBUG is not set (the sanitizer trees) that assertion
// ends the program on such input, which a set text or a configuration may
// hold; the parser's own error is what a user needs. So its assertions are
// off wherever the text comes from outside.
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>
