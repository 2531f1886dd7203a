// Handling of secrets held in strings (passwords): wiping a copy that is no
// longer needed so that it does not linger in freed memory, and comparing
// two without letting the time taken tell where they first differ.
#pragma once

#include <string>

namespace orrivane {

// Overwrites every byte of Secret (the compiler may not drop it), then
// empties it.
void WipeSecret(std::string& Secret);
// Exact, case-sensitive equality whose time depends only on the lengths.
bool SecretsEqual(const std::string& A, const std::string& B);

}  // namespace orrivane
