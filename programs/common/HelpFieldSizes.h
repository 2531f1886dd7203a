// The sizes, in characters, of the help items' text fields ("path",
// "title", "content" of "ContentTable"): the database stores no more, so
// the forms limit and check what they save against them. A vocabulary
// word wider than its field ("word" of "Vocabulary") is stored cut to it.
#pragma once

namespace orrivane::programs::content_sizes {

constexpr int Path = 256;
constexpr int Title = 512;
constexpr int Content = 4000;

}  // namespace orrivane::programs::content_sizes

namespace orrivane::programs::vocabulary_sizes {

constexpr int Word = 128;

}  // namespace orrivane::programs::vocabulary_sizes
