// Form files: published properties and extra entries written as text and read back through the
// setters, with Loaded at the end.
#include "platform/rtl/FormFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/rtl/ExpectMessage.h"

namespace {

// A component with one property of each kind, two extra entries and a record of what reading
// did to it.
class TSample : public TComponent {
 public:
  using TComponent::TComponent;

  // Starts at 7, so the tests can tell when reading never reached the setter.
  int64_t Count = 7;
  String Caption;
  std::vector<String> Options;
  TComponent* Partner = nullptr;
  String Extra1;
  String Extra2;
  // Only the Count setter, the Extra1 reader and Loaded write here, which is how the tests see the
  // order of reading.
  std::vector<String> Log;

  // Extra1 is always stored, even when empty; Extra2 only when it holds text, judged at the time
  // of this call; both come after the published properties in the text.
  void DefineProperties(TFiler* Filer) override {
    TComponent::DefineProperties(Filer);
    Filer->DefineProperty(
        u"Extra1", [this](TReader& r) { Log.push_back(u"Extra1=" + (Extra1 = r.ReadString())); },
        [this](TWriter& w) { w.WriteString(Extra1); }, true);
    Filer->DefineProperty(
        u"Extra2", [this](TReader& r) { Extra2 = r.ReadString(); },
        [this](TWriter& w) { w.WriteString(Extra2); }, !Extra2.empty());
  }
  void Loaded() override {
    TComponent::Loaded();
    Log.push_back(u"Loaded");
  }
};

// An unchecked cast, right only for objects of the TSample registration below.
TSample& Self(TPersistent& p) {
  return static_cast<TSample&>(p);
}

// Runs during static initialisation, so TSample is published before any test; properties are
// written in the order added here, after the inherited Tag, and a null stored-predicate means
// always written.
const bool kDescribed = [] {
  PublishClass(typeid(TSample), u"TSample", typeid(TComponent))
      .AddProperty({u"Count", [](TPersistent& p) { return TFormValue::OfInteger(Self(p).Count); },
                    [](TPersistent& p, const TFormValue& v) {
                      Self(p).Log.push_back(u"Count");
                      Self(p).Count = v.Integer;
                    },
                    nullptr})
      .AddProperty({u"Caption", [](TPersistent& p) { return TFormValue::OfText(Self(p).Caption); },
                    [](TPersistent& p, const TFormValue& v) { Self(p).Caption = v.Text; },
                    [](TPersistent& p) { return !Self(p).Caption.empty(); }})
      .AddProperty({u"Options", [](TPersistent& p) { return TFormValue::OfSet(Self(p).Options); },
                    [](TPersistent& p, const TFormValue& v) { Self(p).Options = v.Members; },
                    nullptr})
      .AddProperty(
          {u"Partner",
           [](TPersistent& p) { return TFormValue::OfIdentifier(Self(p).Partner->Name()); },
           [](TPersistent& p, const TFormValue& v) {
             // Looks the name up among the owner's components; an unknown name raises EReadError.
             Self(p).Partner = &FindReferencedComponent(Self(p), v.Text);
           },
           [](TPersistent& p) { return Self(p).Partner != nullptr; }})
      .AddProperty({u"Hidden", [](TPersistent&) { return TFormValue::OfText(u"never"); },
                    [](TPersistent&, const TFormValue&) {}, NeverStored});
  return true;
}();

// The quote in the caption is doubled, the set lists its members in brackets, and Extra2 is absent
// because it is empty.
TEST(FormFile, WritesPublishedPropertiesThenExtraEntries) {
  TComponent owner(nullptr);
  auto* partner = new TComponent(&owner);
  partner->SetName(u"Partner1");
  auto* sample = new TSample(&owner);
  sample->SetName(u"Sample1");
  sample->SetTag(3);
  sample->Caption = u"It's";
  sample->Options = {u"optA", u"optB"};
  sample->Partner = partner;
  EXPECT_EQ(WriteComponentText(*sample),
            u"object Sample1: TSample\n"
            u"  Tag = 3\n"
            u"  Count = 7\n"
            u"  Caption = 'It''s'\n"
            u"  Options = [optA, optB]\n"
            u"  Partner = Partner1\n"
            u"  Extra1 = ''\n"
            u"end\n");
}

// With no name the header carries only the class; Caption and Partner are left out by their
// predicates, while Count, Options and Extra1 stay.
TEST(FormFile, LeavesOutWhatIsNotStored) {
  TSample sample(nullptr);
  EXPECT_EQ(WriteComponentText(sample),
            u"object TSample\n  Count = 7\n  Options = []\n  Extra1 = ''\nend\n");
}

TEST(FormFile, ReadsBackThroughTheSettersAndCallsLoadedLast) {
  TComponent owner(nullptr);
  auto* partner = new TComponent(&owner);
  partner->SetName(u"Partner1");
  TSample source(nullptr);
  source.SetName(u"Sample1");
  source.SetTag(-5);
  source.Count = -123456789012;
  // A quote, a CR LF pair, non-ASCII letters and a character beyond the 16-bit range all have to
  // round-trip.
  source.Caption = u"a'b\r\n\u00e9\u20ac\U0001F600 z";
  source.Options = {u"optB"};
  source.Extra1 = u"first";
  source.Extra2 = u"second";
  const String text = WriteComponentText(source);

  auto* target = new TSample(&owner);
  ReadComponentText(text, *target);
  EXPECT_EQ(target->Name(), u"Sample1");
  EXPECT_EQ(target->Tag(), -5);
  EXPECT_EQ(target->Count, source.Count);
  EXPECT_EQ(target->Caption, source.Caption);
  EXPECT_EQ(target->Options, source.Options);
  EXPECT_EQ(target->Extra1, u"first");
  EXPECT_EQ(target->Extra2, u"second");
  // The Caption, Options and Extra2 setters do not log, so this list fixes Count before Extra1 and
  // Loaded after both.
  const std::vector<String> expected = {u"Count", u"Extra1=first", u"Loaded"};
  EXPECT_EQ(target->Log, expected);
}

// Every 64-bit value that the writer writes reads back; one beyond either end is refused.
TEST(FormFile, IntegersAtTheEndsOfTheRangeReadBack) {
  for (const int64_t value : {INT64_MIN, INT64_MIN + 1, int64_t{-1}, int64_t{0}, INT64_MAX}) {
    SCOPED_TRACE(value);
    TSample source(nullptr);
    source.SetTag(static_cast<intptr_t>(value));
    source.Count = value;
    TSample target(nullptr);
    ReadComponentText(WriteComponentText(source), target);
    EXPECT_EQ(target.Tag(), source.Tag());
    EXPECT_EQ(target.Count, value);
  }
  // One below INT64_MIN and one above INT64_MAX.
  for (const char16_t* beyond : {u"-9223372036854775809", u"9223372036854775808"}) {
    TSample target(nullptr);
    ExpectMessage<EReadError>(
        [&] {
          ReadComponentText(u"object TSample\n  Count = " + String(beyond) + u"\nend\n", target);
        },
        u"Invalid stream format");
  }
}

TEST(FormFile, ResolvesAReferenceAmongTheOwnersComponents) {
  TComponent owner(nullptr);
  auto* partner = new TComponent(&owner);
  partner->SetName(u"Partner1");
  auto* target = new TSample(&owner);
  // CR LF line ends, and a property name and reference in another letter case, are all accepted.
  ReadComponentText(u"object TSample\r\n  partner = partner1\r\nend\r\n", *target);
  EXPECT_EQ(target->Partner, partner);
  EXPECT_THROW(ReadComponentText(u"object TSample\n Partner = Nobody\nend\n", *target), EReadError);
}

TEST(FormFile, RefusesTextThatIsNotAFormOfTheClass) {
  struct TCase {
    const char16_t* Text;
    const char16_t* Message;
  };
  // The first seven cases are broken text; the last three are well formed but name an unknown
  // property or give a value of the wrong kind.
  const TCase cases[] = {
      {u"", u"Invalid stream format"},
      {u"object X: TOther\nend\n", u"Invalid stream format"},
      {u"object X: TSample\n  Count = 1\n", u"Invalid stream format"},
      {u"object X: TSample\n  Count 1\nend\n", u"Invalid stream format"},
      {u"object X: TSample\n  Caption = 'open\nend\n", u"Invalid stream format"},
      {u"object X: TSample\n  Count = 99999999999999999999\nend\n", u"Invalid stream format"},
      {u"object X: TSample\nend\nmore\n", u"Invalid stream format"},
      {u"object X: TSample\n  Missing = 1\nend\n", u"Property Missing does not exist"},
      {u"object X: TSample\n  Extra1 = 5\nend\n", u"Invalid property value"},
      {u"object X: TSample\n  Tag = 'x'\nend\n", u"Invalid property value"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Text));
    TSample target(nullptr);
    ExpectMessage<EReadError>([&] { ReadComponentText(c.Text, target); }, c.Message);
  }
}

// A name in the text that the component may not take: reading stops before anything changes.
TEST(FormFile, RefusesANameTheComponentMayNotTake) {
  struct TCase {
    const char16_t* Name;
    const char16_t* Message;
  };
  const TCase cases[] = {
      {u"Sample.1", u"Component name \"Sample.1\" is not a valid identifier"},
      {u"PARTNER1", u"A component named PARTNER1 already exists"},
  };
  for (const TCase& c : cases) {
    // A fresh owner per case, so the clash in the second case is only with Partner1, which differs
    // from PARTNER1 only in letter case.
    TComponent owner(nullptr);
    (new TComponent(&owner))->SetName(u"Partner1");
    auto* target = new TSample(&owner);
    target->SetName(u"Before");
    ExpectMessage<EComponentError>(
        [&] {
          ReadComponentText(u"object " + String(c.Name) + u": TSample\n  Count = 1\nend\n",
                            *target);
        },
        c.Message);
    // Name, Count and Log are unchanged, so the name was checked before any property was set.
    EXPECT_EQ(target->Name(), u"Before");
    EXPECT_EQ(target->Count, 7);
    EXPECT_TRUE(target->Log.empty());
  }
}

// Text that names the component as it is named already, in any letter case, reads into it.
TEST(FormFile, ReadsTheComponentsOwnNameAgain) {
  TComponent owner(nullptr);
  auto* target = new TSample(&owner);
  target->SetName(u"Sample1");
  ReadComponentText(u"object SAMPLE1: TSample\n  Count = 1\nend\n", *target);
  // The name takes the letter case given in the text.
  EXPECT_EQ(target->Name(), u"SAMPLE1");
  EXPECT_EQ(target->Count, 1);
}

TEST(FormFile, AClassWithoutDescriptionCannotBeWritten) {
  class TUndescribed : public TComponent {
   public:
    using TComponent::TComponent;
  };
  TUndescribed instance(nullptr);
  // Without a published description, writing raises EWriteError and reading raises EReadError.
  EXPECT_THROW(WriteComponentText(instance), EWriteError);
  EXPECT_THROW(ReadComponentText(u"object TUndescribed\nend\n", instance), EReadError);
}

}  // namespace
