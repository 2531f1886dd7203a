// The sizes, in characters, of the help items' text fields ("path",
// "title", "content" of "ContentTable"): the database stores no more, so
// the forms limit and check what they save against them.
#pragma once

namespace orrivane::programs::content_sizes {

constexpr int Path = 256;
constexpr int Title = 512;
constexpr int Content = 4000;

}  // namespace orrivane::programs::content_sizes
