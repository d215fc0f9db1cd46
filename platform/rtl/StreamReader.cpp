/*
 * Decoded text collects in FText, and FTextPos marks how much of it ReadLine has used. When that
 * text runs out, FillBuffer drops the used part and reads a block. It extends a UTF-8 block so no
 * sequence is split, strips the preamble once from the first non-empty block, and decodes.
 * EndOfStream and ReadLine both refill only when the decoded text is used up.
 */
#include "platform/rtl/StreamReader.h"

#include <algorithm>

TStreamReader::TStreamReader(TStream& stream, const TEncoding& encoding, int bufferSize)
    : FStream(stream), FEncoding(encoding), FBufferSize(std::max(bufferSize, 1)) {}

bool TStreamReader::EndOfStream() {
  if (FTextPos < FText.size()) {
    return false;
  }
  return !FillBuffer();
}

String TStreamReader::ReadLine() {
  String line;
  for (;;) {
    // When the stream has ended, this returns what was collected: a last line without a line end,
    // or an empty string.
    if (FTextPos >= FText.size() && !FillBuffer()) {
      return line;
    }
    // For example, with "ab\r\ncd", end is 2, so line is "ab" and FTextPos becomes 3. FText[3] is
    // '\n', so FTextPos moves on to 4.
    const size_t end = FText.find_first_of(u"\r\n", FTextPos);
    if (end == String::npos) {
      line.append(FText, FTextPos);
      FTextPos = FText.size();
      continue;
    }
    line.append(FText, FTextPos, end - FTextPos);
    FTextPos = end + 1;
    // FillBuffer erases the used text and resets FTextPos to 0, so FText[FTextPos] is the first
    // character of the new block. This makes a CR that ends one block and an LF that starts the
    // next a single line end.
    if (FText[end] == u'\r' && (FTextPos < FText.size() || FillBuffer()) &&
        FText[FTextPos] == u'\n') {
      ++FTextPos;
    }
    return line;
  }
}

bool TStreamReader::FillBuffer() {
  // Text already returned is dropped, so the buffer holds one block and what is left of it.
  FText.erase(0, FTextPos);
  FTextPos = 0;
  while (!FNoDataInStream) {
    TBytes block(static_cast<size_t>(FBufferSize));
    const int32_t got = FStream.Read(block.data(), FBufferSize);
    block.resize(static_cast<size_t>(std::max(got, 0)));
    // A stream may hand out fewer bytes than asked before its end; only nothing means the end.
    if (got <= 0) {
      FNoDataInStream = true;
    } else {
      CompleteSequence(block);
    }
    size_t skip = 0;
    if (!FPreambleChecked && !block.empty()) {
      FPreambleChecked = true;
      const TBytes preamble = FEncoding.GetPreamble();
      if (!preamble.empty() && block.size() >= preamble.size() &&
          std::equal(preamble.begin(), preamble.end(), block.begin())) {
        skip = preamble.size();
      }
    }
    FText += FEncoding.GetString(block.data() + skip, block.size() - skip);
    // A block that decodes to nothing, such as one holding only the preamble, leads to another
    // read.
    if (FTextPos < FText.size()) {
      return true;
    }
  }
  return FTextPos < FText.size();
}

void TStreamReader::CompleteSequence(TBytes& block) {
  if (&FEncoding != &TEncoding::UTF8()) {
    return;
  }
  // Walk back over at most three continuation bytes to the sequence's lead byte.
  size_t lead = block.size();
  // For example, a block ending in E2 82 walks back over 82. The lead byte is E2, so length is 3
  // and have is 2, and one more byte is read.
  while (lead > 0 && block.size() - lead < 3 && (block[lead - 1] & 0xC0) == 0x80) {
    --lead;
  }
  // Nothing needs completing when the block is empty, consists only of continuation bytes, or ends
  // in a single-byte character.
  if (lead == 0 || (block[lead - 1] & 0xC0) != 0xC0) {
    return;
  }
  const uint8_t first = block[lead - 1];
  const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
  size_t have = block.size() - (lead - 1);
  while (have < length) {
    uint8_t next = 0;
    // If the stream ends inside a sequence, the block is decoded as it stands.
    if (FStream.Read(&next, 1) != 1) {
      FNoDataInStream = true;
      return;
    }
    block.push_back(next);
    ++have;
  }
}
