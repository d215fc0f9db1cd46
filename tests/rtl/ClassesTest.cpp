// The component model: ownership, free notification in both directions, insert and remove news,
// extra streamed entries through a filer.
#include "platform/rtl/Classes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/rtl/ExpectMessage.h"

namespace {

// Records what it hears, as "name:op:subject".
class TRecorder : public TComponent {
 public:
  TRecorder(TComponent* owner, const String& name, std::vector<std::string>* log)
      : TComponent(owner), FLog(log) {
    SetName(name);
  }
  ~TRecorder() override { FLog->push_back("free:" + ToUtf8(Name())); }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    FLog->push_back(ToUtf8(Name()) + (Operation == opInsert ? ":insert:" : ":remove:") +
                    ToUtf8(AComponent->Name()));
  }

 private:
  std::vector<std::string>* FLog;
};

TEST(Component, OwnerFreesOwnedComponentsLastFirst) {
  std::vector<std::string> log;
  auto* owner = new TRecorder(nullptr, u"owner", &log);
  auto* a = new TRecorder(owner, u"a", &log);
  new TRecorder(owner, u"b", &log);
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->Components(0), a);
  EXPECT_EQ(a->Owner(), owner);
  EXPECT_THROW(owner->Components(2), EListError);
  log.clear();
  delete owner;
  // The owner's destructor body runs first; by the time the base frees the owned components the
  // owner is no longer a TRecorder, so only the owned components hear the news.
  const std::vector<std::string> expected = {"free:owner", "b:remove:b", "a:remove:b",
                                             "free:b",     "a:remove:a", "free:a"};
  EXPECT_EQ(log, expected);
}

TEST(Component, InsertNewsReachesTheOwnerAndItsComponents) {
  std::vector<std::string> log;
  TRecorder owner(nullptr, u"owner", &log);
  new TRecorder(&owner, u"a", &log);
  log.clear();
  new TRecorder(&owner, u"b", &log);
  // The news goes round while the newcomer's base is being built, so the newcomer itself is not
  // yet a TRecorder: the others hear it, last first.
  const std::vector<std::string> expected = {"a:insert:", "owner:insert:"};
  EXPECT_EQ(log, expected);
}

TEST(Component, FreeNotificationTellsEachSideOfTheOthersEnd) {
  std::vector<std::string> log;
  auto* watcher = new TRecorder(nullptr, u"watcher", &log);
  auto* watched = new TRecorder(nullptr, u"watched", &log);
  watcher->FreeNotification(watched);
  delete watched;
  EXPECT_EQ(log, (std::vector<std::string>{"free:watched", "watcher:remove:watched"}));
  log.clear();
  auto* other = new TRecorder(nullptr, u"other", &log);
  watcher->FreeNotification(other);
  delete watcher;
  EXPECT_EQ(log, (std::vector<std::string>{"free:watcher", "other:remove:watcher"}));
  log.clear();
  delete other;
  EXPECT_EQ(log, (std::vector<std::string>{"free:other"}));
}

TEST(Component, RemoveFreeNotificationCancelsBothDirections) {
  std::vector<std::string> log;
  auto* a = new TRecorder(nullptr, u"a", &log);
  auto* b = new TRecorder(nullptr, u"b", &log);
  a->FreeNotification(b);
  b->RemoveFreeNotification(a);
  delete a;
  delete b;
  EXPECT_EQ(log, (std::vector<std::string>{"free:a", "free:b"}));
}

TEST(Component, NameAndTag) {
  TComponent component(nullptr);
  EXPECT_EQ(component.Name(), u"");
  EXPECT_EQ(component.Tag(), 0);
  component.SetName(u"Codec1");
  component.SetTag(-7);
  EXPECT_EQ(component.Name(), u"Codec1");
  EXPECT_EQ(component.Tag(), -7);
  EXPECT_FALSE(component.IsDestroying());
}

// A name is empty or an identifier: ASCII letters, digits and "_", not starting with a digit.
TEST(ComponentName, TakesAnEmptyNameOrAnIdentifier) {
  for (const char16_t* name : {u"", u"a", u"_", u"_1", u"Lib1", u"A_b_9", u"end", u"object"}) {
    TComponent component(nullptr);
    component.SetName(u"Before");
    component.SetName(name);
    EXPECT_EQ(component.Name(), name);
  }
}

TEST(ComponentName, RefusesWhatIsNoIdentifierAndKeepsTheName) {
  const String names[] = {u"Lib 1",
                          u" Lib1",
                          u"Lib1 ",
                          u"1Lib",
                          u"9",
                          u"Lib.1",
                          u"Lib-1",
                          u"a'b",
                          u"a\nb",
                          u"\t",
                          u"a:b",
                          u"a=b",
                          u"#1",
                          u"$",
                          u"\u00C4rger",
                          u"\u00E9",
                          u"\u0131",
                          u"\uFF21",
                          u"a\u00A0b",
                          String(u"a\0b", 3),
                          String(1, 0xD800),
                          u"x\U0001F600",
                          String(1, u'\0'),
                          u"[a]"};
  for (const String& name : names) {
    SCOPED_TRACE(ToUtf8(name));
    TComponent owner(nullptr);
    auto* component = new TComponent(&owner);
    component->SetName(u"Before");
    ExpectMessage<EComponentError>([&] { component->SetName(name); },
                                   u"Component name \"" + name + u"\" is not a valid identifier");
    EXPECT_EQ(component->Name(), u"Before");
  }
}

// The rule that names follow, for every UTF-16 code unit first and after a letter, against the
// rule written out by hand.
TEST(ComponentName, IdentifierRuleForEveryCodeUnit) {
  const auto letter = [](char16_t c) { return (c | 0x20) >= u'a' && (c | 0x20) <= u'z'; };
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const auto c = static_cast<char16_t>(unit);
    const bool digit = c >= u'0' && c <= u'9';
    ASSERT_EQ(IsValidIdent(String(1, c)), letter(c) || c == u'_') << unit;
    ASSERT_EQ(IsValidIdent(u"a" + String(1, c)), letter(c) || c == u'_' || digit) << unit;
  }
  EXPECT_FALSE(IsValidIdent(u""));
}

TEST(ComponentName, IsUniqueAmongTheOwnersComponentsWhateverTheAsciiCase) {
  TComponent owner(nullptr);
  auto* lib = new TComponent(&owner);
  lib->SetName(u"Lib1");
  auto* other = new TComponent(&owner);
  other->SetName(u"Other");
  for (const char16_t* taken : {u"Lib1", u"LIB1", u"lib1", u"lIb1"}) {
    ExpectMessage<EComponentError>([&] { other->SetName(taken); },
                                   u"A component named " + String(taken) + u" already exists");
    EXPECT_EQ(other->Name(), u"Other");
  }
  // A component may take its own name again, in any case.
  lib->SetName(u"Lib1");
  lib->SetName(u"LIB1");
  EXPECT_EQ(lib->Name(), u"LIB1");
  // Components without a name, and components of another owner, do not meet.
  other->SetName(u"Lib2");
  new TComponent(&owner);
  new TComponent(&owner);
  TComponent elsewhere(nullptr);
  (new TComponent(&elsewhere))->SetName(u"Lib1");
  // A freed component leaves its name free.
  delete lib;
  other->SetName(u"lib1");
  EXPECT_EQ(other->Name(), u"lib1");
}

TEST(ComponentName, AComponentDoesNotJoinAnOwnerThatHasItsName) {
  TComponent owner(nullptr);
  (new TComponent(&owner))->SetName(u"Lib1");
  TComponent before(nullptr);
  auto* mover = new TComponent(&before);
  mover->SetName(u"LIB1");
  ExpectMessage<EComponentError>([&] { owner.InsertComponent(mover); },
                                 u"A component named LIB1 already exists");
  EXPECT_EQ(mover->Owner(), &before);
  EXPECT_EQ(before.ComponentCount(), 1);
  EXPECT_EQ(owner.ComponentCount(), 1);
  // Without the name it joins.
  mover->SetName(u"");
  owner.InsertComponent(mover);
  EXPECT_EQ(mover->Owner(), &owner);
  EXPECT_EQ(before.ComponentCount(), 0);
}

// A reference in form text names the owner or one of its components: a component never shares
// its owner's name, in any letter case, or the reference could mean either.
TEST(ComponentName, IsNeverTheOwnersName) {
  struct TCase {
    const char* Name;
    std::function<void(TComponent& Owner, TComponent& Owned, TComponent& Outsider)> Act;
    const char16_t* Message;
  };
  const TCase cases[] = {
      {"an owned component takes the owner's name",
       [](TComponent&, TComponent& owned, TComponent&) { owned.SetName(u"form1"); },
       u"A component named form1 already exists"},
      {"the owner takes an owned component's name",
       [](TComponent& owner, TComponent&, TComponent&) { owner.SetName(u"OWNED1"); },
       u"A component named OWNED1 already exists"},
      {"a component of the owner's name joins it",
       [](TComponent& owner, TComponent&, TComponent& outsider) {
         outsider.SetName(u"FORM1");
         owner.InsertComponent(&outsider);
       },
       u"A component named FORM1 already exists"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TComponent owner(nullptr);
    owner.SetName(u"Form1");
    auto* owned = new TComponent(&owner);
    owned->SetName(u"Owned1");
    TComponent outsider(nullptr);
    ExpectMessage<EComponentError>([&] { c.Act(owner, *owned, outsider); }, c.Message);
    EXPECT_EQ(owner.Name(), u"Form1");
    EXPECT_EQ(owned->Name(), u"Owned1");
    EXPECT_EQ(outsider.Owner(), nullptr);
    EXPECT_EQ(owner.ComponentCount(), 1);
  }
}

// A filer that writes every declared entry that has data, and a reader that feeds given values.
class TRecordingWriter : public TWriter {
 public:
  void DefineProperty(const String& Name, const TReaderProc&, const TWriterProc& WriteData,
                      bool HasData) override {
    if (HasData && WriteData) {
      FCurrent = Name;
      WriteData(*this);
    }
  }
  void WriteString(const String& Value) override { Entries.push_back(FCurrent + u"=" + Value); }
  std::vector<String> Entries;

 private:
  String FCurrent;
};

class TFeedingReader : public TReader {
 public:
  void DefineProperty(const String& Name, const TReaderProc& ReadData, const TWriterProc&,
                      bool) override {
    if (Name == u"Id" && ReadData) {
      ReadData(*this);
    }
  }
  String ReadString() override { return u"native.CBC"; }
};

class TWithEntry : public TComponent {
 public:
  using TComponent::TComponent;
  void DefineProperties(TFiler* Filer) override {
    TComponent::DefineProperties(Filer);
    Filer->DefineProperty(
        u"Id", [this](TReader& reader) { Id = reader.ReadString(); },
        [this](TWriter& writer) { writer.WriteString(Id); }, true);
  }
  void Loaded() override {
    TComponent::Loaded();
    ++LoadedCalls;
  }
  String Id = u"native.ECB";
  int LoadedCalls = 0;
};

TEST(Component, DefinePropertiesThroughTheFiler) {
  TWithEntry component(nullptr);
  TRecordingWriter writer;
  component.DefineProperties(&writer);
  EXPECT_EQ(writer.Entries, std::vector<String>{u"Id=native.ECB"});
  TFeedingReader reader;
  component.DefineProperties(&reader);
  component.Loaded();
  EXPECT_EQ(component.Id, u"native.CBC");
  EXPECT_EQ(component.LoadedCalls, 1);
}

}  // namespace
