// TKDXFieldSettings: what a field carries beyond its name and type, how its
// autoincrement counter runs and how its BLOB data is stored. The engine's
// field definition and the dataset's own one both hold these and copy them
// whole; each keeps the value checks of its own form.
#pragma once

#include <cstdint>
#include <limits>

namespace orrivane {

class TKDXFieldSettings {
 public:
  static constexpr int32_t DefaultBlobBlockSize = 102400;

  // The counter of an autoincrement field: an increment of 0 is taken as
  // 1; a cycled counter restarts at AutoincMinValue past AutoincMaxValue
  // (0 = no bound).
  int64_t AutoincIncrement() const { return FAutoincIncrement; }
  void SetAutoincIncrement(int64_t Value) { FAutoincIncrement = Value; }
  int64_t AutoincInitialValue() const { return FAutoincInitialValue; }
  void SetAutoincInitialValue(int64_t Value) { FAutoincInitialValue = Value; }
  int64_t AutoincMinValue() const { return FAutoincMinValue; }
  void SetAutoincMinValue(int64_t Value) { FAutoincMinValue = Value; }
  int64_t AutoincMaxValue() const { return FAutoincMaxValue; }
  void SetAutoincMaxValue(int64_t Value) { FAutoincMaxValue = Value; }
  bool AutoincCycled() const { return FAutoincCycled; }
  void SetAutoincCycled(bool Value) { FAutoincCycled = Value; }

  // How a BLOB field's data is stored: 0 = no compression, a level 1-9
  // (0 without compression), the bytes of one block.
  uint8_t BlobCompressionAlgorithm() const { return FBlobCompressionAlgorithm; }
  void SetBlobCompressionAlgorithm(uint8_t Value) { FBlobCompressionAlgorithm = Value; }
  uint8_t BlobCompressionMode() const { return FBlobCompressionMode; }
  void SetBlobCompressionMode(uint8_t Value) { FBlobCompressionMode = Value; }
  int32_t BlobBlockSize() const { return FBlobBlockSize; }
  void SetBlobBlockSize(int32_t Value) { FBlobBlockSize = Value; }

 protected:
  // Copied whole by the owning definition's Assign.
  TKDXFieldSettings() = default;
  TKDXFieldSettings(const TKDXFieldSettings&) = default;
  TKDXFieldSettings& operator=(const TKDXFieldSettings&) = default;
  ~TKDXFieldSettings() = default;

 private:
  int64_t FAutoincIncrement = 1;
  int64_t FAutoincInitialValue = 0;
  int64_t FAutoincMinValue = 0;
  int64_t FAutoincMaxValue = std::numeric_limits<int64_t>::max();
  bool FAutoincCycled = false;
  uint8_t FBlobCompressionAlgorithm = 0;
  uint8_t FBlobCompressionMode = 0;
  int32_t FBlobBlockSize = DefaultBlobBlockSize;
};

}  // namespace orrivane
