#pragma once
// A buffered text reader over a stream it does not own. It takes the stream in blocks of the
// buffer size, so the stream's position is the number of bytes the reader has taken, and it skips
// the encoding's byte-order mark at the very start. It detects no other encoding.
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Streams.h"

class TStreamReader : public TObject {
 public:
  TStreamReader(TStream& stream, const TEncoding& encoding, int bufferSize);

  // True once the stream is exhausted and no decoded text is left.
  bool EndOfStream();
  // The next line without its line end (LF, CR LF or CR); an empty string at the end.
  String ReadLine();
  TStream& BaseStream() const noexcept { return FStream; }

 private:
  // Decodes one more block onto the text not yet returned; False when the stream has ended.
  bool FillBuffer();
  // A UTF-8 block that stops inside a multi-byte sequence is extended byte by byte to its end.
  void CompleteSequence(TBytes& block);

  TStream& FStream;
  const TEncoding& FEncoding;
  const int FBufferSize;
  String FText;
  size_t FTextPos = 0;
  bool FNoDataInStream = false;
  bool FPreambleChecked = false;
};
