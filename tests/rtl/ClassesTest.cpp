// The component model: ownership, free notification in both directions, insert and remove news,
// extra streamed entries through a filer.
#include "platform/rtl/Classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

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
