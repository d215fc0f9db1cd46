/*
 * Checks named resources. TResourcePatch puts or removes resources for as long as it lives, and
 * names match without regard to letter case. TResourceStream opens a resource read-only or raises
 * EResNotFound naming it. FindResource gives the bytes, or nothing.
 */
#include "platform/rtl/Resources.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

namespace {

TEST(ResourcesTest, APutResourceReadsAsAReadOnlyStream) {
  TResourcePatch patch;
  patch.Put(u"SAMPLE", TBytes{1, 2, 3, 4});
  TResourceStream stream(u"sample");
  EXPECT_EQ(stream.Size(), 4);
  TBytes read(4);
  stream.ReadBuffer(read.data(), 4);
  EXPECT_EQ(read, (TBytes{1, 2, 3, 4}));
  stream.SetPosition(0);
  const uint8_t byte = 9;
  EXPECT_THROW(stream.WriteBuffer(&byte, 1), EWriteError);
  EXPECT_EQ(stream.Memory()[0], 1);
}

TEST(ResourcesTest, AMissingResourceRaisesWithItsName) {
  EXPECT_FALSE(FindResource(u"NO SUCH THING"));
  try {
    TResourceStream stream(u"NO SUCH THING");
    FAIL() << "no exception";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), u"Resource NO SUCH THING not found");
  }
}

TEST(ResourcesTest, APatchHidesAndReplacesLinkedResourcesUntilItEnds) {
  static const uint8_t kLinked[] = {'l', 'i', 'n', 'k'};
  RegisterResource(u"LINKEDSAMPLE", kLinked, kLinked + sizeof kLinked);
  {
    TResourcePatch patch;
    patch.Remove(u"LinkedSample");
    // The patch hides the linked resource even though the removal named it in other letter case.
    EXPECT_THROW(TResourceStream(u"LINKEDSAMPLE"), EResNotFound);
    {
      TResourcePatch inner;
      inner.Put(u"LINKEDSAMPLE", TBytes{7});
      EXPECT_EQ(FindResource(u"LINKEDSAMPLE")->size(), 1u);
    }
    // Ending the inner patch brings back the outer one's removal, not the linked bytes.
    EXPECT_FALSE(FindResource(u"LINKEDSAMPLE"));
  }
  const auto bytes = FindResource(u"linkedsample");
  ASSERT_TRUE(bytes);
  // The registered bytes themselves come back, not a copy of them.
  EXPECT_EQ(bytes->data(), kLinked);
  EXPECT_EQ(bytes->size(), sizeof kLinked);
}

TEST(ResourcesTest, AStreamKeepsPutBytesAliveAfterThePatchEnds) {
  std::unique_ptr<TResourceStream> stream;
  {
    TResourcePatch patch;
    patch.Put(u"SHORTLIVED", TBytes(100, 0x5A));
    stream = std::make_unique<TResourceStream>(u"SHORTLIVED");
  }
  EXPECT_EQ(stream->Memory()[99], 0x5A);
}

}  // namespace
