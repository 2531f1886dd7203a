// TKDXStream: the base of the engine's streams.
//
// TKDXStream adds to TStream block-wise copying in and out with a progress
// event, the piece size of those copies (BlockSize) and the Modified flag
// that BLOB write-back consults. Its copies, like every stored structure of
// the engine, go through the checked stream I/O of KDXCheckedStream.h.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "engine/foundation/base/KDXCheckedStream.h"
#include "platform/rtl/Stream.h"

namespace orrivane {

class TKDXStream : public TStream {
 public:
  // Called by the copies with 0, with the share done after each piece, and
  // with 100 at the end.
  using TProgressEvent = std::function<void(TKDXStream& Sender, double Percent)>;

  static constexpr int32_t DefaultBlockSize = 102400;

  // Piece size of SaveToStream and LoadFromStreamRange; 0 makes them fail.
  int32_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t Value) { FBlockSize = Value; }
  // Set by the writers of a BLOB stream; false in every new stream.
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }

  void SetOnProgress(TProgressEvent Handler) { FOnProgress = std::move(Handler); }
  void DoProgress(double Percent);

  // Copies the whole of this stream to Dest at Dest's position, BlockSize
  // bytes at a time. Both positions are restored afterwards. Raises 10418
  // for BlockSize 0, 10146 for a short read, 10147 for a short write; a
  // failed copy leaves both streams where the failure found them.
  void SaveToStream(TStream& Dest);
  // LoadFromStreamRange(Source, 0, Source's size).
  void LoadFromStream(TStream& Source);
  // Replaces the content of this stream with Count bytes of Source from
  // Offset on. Both positions are restored afterwards. Raises 10419 for
  // BlockSize 0, 10148 for a short read (Source too short), 10149 for a
  // short write.
  void LoadFromStreamRange(TStream& Source, int64_t Offset, int64_t Count);

 protected:
  TKDXStream() = default;

  // The target of Seek(Offset, Origin) for a stream at Position with Size
  // bytes; false for an unknown origin. Raises EIntOverflow past Int64.
  static bool SeekTarget(int64_t Offset, TSeekOrigin Origin, int64_t Position, int64_t Size, int64_t& Target);

 private:
  int32_t FBlockSize = DefaultBlockSize;
  TProgressEvent FOnProgress;
  bool FModified = false;
};

}  // namespace orrivane
