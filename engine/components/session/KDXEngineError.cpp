// The dataset-level engine error and its texts.
#include "engine/components/session/KDXEngineError.h"

#include <array>

namespace orrivane {

namespace {

// Code -1 maps to index 0 and -13 to index 12; for example, -4 gives texts[3]. Code -8 returns
// Given in place of the table's null entry. Any code outside -13..-1, including 0, gives an empty
// string.
std::string TextOfCode(int32_t Code, const std::string& Given) {
  static constexpr std::array<const char*, 13> texts{
      "Error adding record",
      "Error updating record",
      "Error deleting record",
      "Error updating record - record was modified by other process",
      "Error deleting record - record was modified by other process",
      "Error updating record - record was deleted by other process",
      "Error deleting record - record was deleted by other process",
      nullptr,  // -8: the message of the engine error that made the post fail
      "Cannot update record in temporary mode",
      "Cannot delete record in temporary mode",
      "Cannot cancel operation in temporary mode",
      "Record is locked",
      "Table is locked",
  };
  if (Code == -8) return Given;
  if (Code < -13 || Code > -1) return std::string();
  return texts[static_cast<size_t>(-Code - 1)];
}

}  // namespace

// The base is built with an empty message, and FMessage is filled in once FErrorText is known. For
// example, -12 gives "Kadexo Engine Error # -12 Record is locked".
EKDXEngineError::EKDXEngineError(int32_t ErrorCode, const std::string& Text)
    : EDatabaseError(std::string()), FErrorCode(ErrorCode), FErrorText(TextOfCode(ErrorCode, Text)) {
  FMessage = "Kadexo Engine Error # " + std::to_string(ErrorCode) + " " + FErrorText;
}

void RaiseEngineError(int32_t Code, const std::string& Text) { throw EKDXEngineError(Code, Text); }

void CheckEngineResult(int32_t Code, const std::string& Text) {
  // Code 0 means success and returns normally.
  if (Code != 0) RaiseEngineError(Code, Text);
}

}  // namespace orrivane
