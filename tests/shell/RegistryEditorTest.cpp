/*
 * Tests TRegistryEditor against temporary registry hives: associating each image kind with the
 * editor and undoing it, the context-menu and convert verbs, the application and Open With
 * entries, the write probe and the web-page check. The fixture fixes the executable path, creates
 * a TTempRegistry, and records shell calls in TRecordingShell so that association-change
 * notifications can be counted. Loops that need a fresh start for each case create their own
 * TTempRegistry inside the loop. TUnwritableKeys refuses saves to chosen keys to stop an operation
 * part-way. Comparing hive files byte for byte through FileBytes shows that nothing was written.
 */
#include "shell/RegistryEditor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ExePath.h"
#include "tests/shell/RecordingShell.h"
#include "tests/win/TempRegistry.h"
#include "tests/win/UnwritableKeys.h"

namespace {

// Prefix of the current user's class keys, one per extension, such as ".png" or "*\shell\...".
const String kClasses = u"Software\\Classes\\";
// Prefix of Explorer's per-extension keys, which hold the "Progid" value and an "UndoClass"
// subkey.
const String kExplorer = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";
// Executable path the fixture sets as the override; the expected icon and command texts below are
// built from it.
const String kExe = u"/opt/pictavo/pictavo3.exe";
// Verb key that puts the editor on every file's context menu.
const String kAllFilesVerb = kClasses + u"*\\shell\\Pictavo";
// Verb key for the convert command, registered for .png only through SystemFileAssociations.
const String kPngConvertVerb = kClasses + u"SystemFileAssociations\\.png\\shell\\Convert to icon";

// Fixture shared by the tests. Members are built in declaration order, so the temporary registry
// exists before the shell recorder and the editor are made, and it is destroyed after them.
class RegistryEditorTest : public ::testing::Test {
 protected:
  // Each test starts with kExe as the executable path, so the commands and icons it expects name
  // that path.
  RegistryEditorTest() { SetExeNameOverride(kExe); }
  ~RegistryEditorTest() override { SetExeNameOverride(String()); }

  // Writes a string value into the current user's hive through the fixture's registry locations.
  // Loops that make their own TTempRegistry call PutString with that registry's locations instead.
  void Put(const String& path, const String& name, const String& text) const {
    PutString(FRegistry.Locations(), HKEY_CURRENT_USER, path, name, text);
  }
  void PutNumber(const String& path, const String& name) const {
    // Stores a four-byte REG_DWORD instead of a string. The tests use it to check that the editor
    // refuses values that are not text.
    PutValue(FRegistry.Locations(), HKEY_CURRENT_USER, path, name, REG_DWORD, {1, 0, 0, 0});
  }
  // Gives an empty optional when the value is missing, so comparing the result with a String fails
  // in that case instead of matching.
  static std::optional<String> Get(const String& path, const String& name) {
    return GetString(HKEY_CURRENT_USER, path, name);
  }
  static bool Has(const String& path) { return KeyExists(HKEY_CURRENT_USER, path); }
  // Counts only the kAssociationsChanged entries. Tests also compare FShell.Calls.size() when they
  // need to show that no other shell call was made.
  size_t Notifications() const {
    return static_cast<size_t>(
        std::count(FShell.Calls.begin(), FShell.Calls.end(), kAssociationsChanged));
  }
  // The icon text is passed through unchanged, and no test checks it.
  void Associate(TExtensionType kind, bool associate) const {
    FEditor.SetAssociation(kind, associate, u"unused icon");
  }

  const TTempRegistry FRegistry;
  TRecordingShell FShell;
  const TRegistryEditor FEditor;
};

// Walks all 21 kinds. Each must write its ProgID into its class and into Explorer's "Progid", and
// removal must undo both.
TEST_F(RegistryEditorTest, EveryKindIsAssociatedAndUndoneUnderItsOwnExtension) {
  struct Kind {
    TExtensionType Type;
    String Extension;
    String ProgIdExtension;
    String DefaultProgId;
  };
  // ProgIdExtension differs from Extension for the synonym kinds, so .jpeg's ProgID is
  // "pictavo3.jpg". An empty DefaultProgId marks a kind with no default class.
  const Kind kinds[] = {
      {etIco, u".ico", u".ico", u"icofile"},    {etIcns, u".icns", u".icns", u""},
      {etIcl, u".icl", u".icl", u""},           {etCur, u".cur", u".cur", u"curfile"},
      {etAni, u".ani", u".ani", u"anifile"},    {etCul, u".cul", u".cul", u""},
      {etBmp, u".bmp", u".bmp", u""},           {etJpg, u".jpg", u".jpg", u"jpegfile"},
      {etJpeg, u".jpeg", u".jpg", u"jpegfile"}, {etJp2, u".jp2", u".jp2", u""},
      {etJ2K, u".j2k", u".jp2", u""},           {etPng, u".png", u".png", u"pngfile"},
      {etGif, u".gif", u".gif", u"giffile"},    {etTif, u".tif", u".tif", u""},
      {etTiff, u".tiff", u".tif", u""},         {etPvx, u".pvx", u".pvx", u""},
      {etXpm, u".xpm", u".xpm", u""},           {etPm, u".pm", u".xpm", u""},
      {etApng, u".apng", u".apng", u""},        {etSvg, u".svg", u".svg", u""},
      {etWebp, u".webp", u".webp", u""},
  };
  // Keeps TExtensionType one byte wide, as the casts and the count below expect.
  static_assert(sizeof(TExtensionType) == 1);
  ASSERT_EQ(std::size(kinds), 21u);
  for (size_t i = 0; i < std::size(kinds); ++i) {
    const Kind& kind = kinds[i];
    // The table must list kinds in enum order, because row i has to hold the enumerator whose
    // value is i. A new kind therefore goes in its enum position.
    ASSERT_EQ(static_cast<size_t>(kind.Type), i);
    // For example etJ2K gives "pictavo3" + ".jp2" = "pictavo3.jp2".
    const String progId = u"pictavo3" + kind.ProgIdExtension;
    Associate(kind.Type, true);
    EXPECT_EQ(Get(kClasses + kind.Extension, u""), progId) << i;
    EXPECT_EQ(Get(kExplorer + kind.Extension, u"Progid"), progId) << i;
    // No earlier values were saved, so removal writes the default class, deletes Explorer's
    // "Progid", and keeps Explorer's key.
    Associate(kind.Type, false);
    // A kind without a default class gets an empty class value, not a missing one.
    EXPECT_EQ(Get(kClasses + kind.Extension, u""), kind.DefaultProgId) << i;
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, kExplorer + kind.Extension, u"Progid")) << i;
    EXPECT_TRUE(Has(kExplorer + kind.Extension)) << i;
  }
  // 21 kinds, each associated and then removed, gives 42 notifications. Equal totals on the next
  // line show that nothing else was sent to the shell.
  EXPECT_EQ(Notifications(), 42u);
  EXPECT_EQ(FShell.Calls.size(), 42u);
}

// When the class has no value, or its key holds only an empty default, nothing is saved as undo.
// Removal then writes the kind's default class ("pngfile" for .png, empty for .bmp).
TEST_F(RegistryEditorTest, WithoutAClassValueNoUndoIsSavedAndRemovalWritesTheDefault) {
  struct Case {
    bool ClassKeyExists;
    TExtensionType Type;
    String Extension;
    String Restored;
  };
  const Case cases[] = {{false, etPng, u".png", u"pngfile"},
                        {true, etPng, u".png", u"pngfile"},
                        {false, etBmp, u".bmp", u""},
                        {true, etBmp, u".bmp", u""}};
  for (const auto& c : cases) {
    // A fresh hive per case, so one case's keys cannot affect the next.
    const TTempRegistry registry;
    if (c.ClassKeyExists) {
      // The key exists but its default value is empty. It must behave like a missing key.
      PutString(registry.Locations(), HKEY_CURRENT_USER, kClasses + c.Extension, u"", u"");
    }
    Associate(c.Type, true);
    EXPECT_EQ(Get(kClasses + c.Extension, u""), u"pictavo3" + c.Extension);
    EXPECT_FALSE(Has(kClasses + c.Extension + u"\\UndoClass"));
    EXPECT_FALSE(Has(kExplorer + c.Extension + u"\\UndoClass"));
    Associate(c.Type, false);
    EXPECT_EQ(Get(kClasses + c.Extension, u""), c.Restored);
  }
}

// An UndoClass left by an earlier association is restored on removal and is not deleted.
TEST_F(RegistryEditorTest, AnUndoClassFromAnEarlierAssociationIsWrittenBack) {
  Put(kClasses + u".png\\UndoClass", u"", u"OldViewer.png");
  Associate(etPng, true);
  Associate(etPng, false);
  EXPECT_EQ(Get(kClasses + u".png", u""), u"OldViewer.png");
  EXPECT_EQ(Get(kClasses + u".png\\UndoClass", u""), u"OldViewer.png");
}

// The second association sees the class already holding the editor's ProgID. It must not overwrite
// the saved undo values with that ProgID, or removal could not restore the user's values.
TEST_F(RegistryEditorTest, AssociatingTwiceKeepsTheFirstUndoValues) {
  Put(kClasses + u".png", u"", u"pngfile");
  Put(kExplorer + u".png", u"Progid", u"PhotoViewer.png");
  Associate(etPng, true);
  Associate(etPng, true);
  EXPECT_EQ(Get(kClasses + u".png\\UndoClass", u""), u"pngfile");
  EXPECT_EQ(Get(kExplorer + u".png\\UndoClass", u""), u"PhotoViewer.png");
  // Each association notifies, even when it changes nothing new.
  EXPECT_EQ(Notifications(), 2u);

  Associate(etPng, false);
  EXPECT_EQ(Get(kClasses + u".png", u""), u"pngfile");
  EXPECT_EQ(Get(kExplorer + u".png", u"Progid"), u"PhotoViewer.png");
  EXPECT_FALSE(Has(kExplorer + u".png\\UndoClass"));
  // The class's undo key stays with the value it last saved.
  EXPECT_EQ(Get(kClasses + u".png\\UndoClass", u""), u"pngfile");
  EXPECT_EQ(Notifications(), 3u);
}

// An Explorer key without "Progid" gets no Explorer undo key. Removal deletes the "Progid" the
// association added and leaves the key's other values alone.
TEST_F(RegistryEditorTest, AnExplorerKeyWithoutProgidGetsItDeletedAgain) {
  Put(kClasses + u".png", u"", u"pngfile");
  Put(kExplorer + u".png", u"Other", u"kept");
  Associate(etPng, true);
  EXPECT_FALSE(Has(kExplorer + u".png\\UndoClass"));
  EXPECT_EQ(Get(kExplorer + u".png", u"Progid"), u"pictavo3.png");
  Associate(etPng, false);
  EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, kExplorer + u".png", u"Progid"));
  EXPECT_EQ(Get(kExplorer + u".png", u"Other"), u"kept");
}

// With no Explorer key, the class value ("pngfile") is saved as Explorer's undo. Removal writes it
// back as "Progid" and deletes the undo subkey, but keeps Explorer's key.
TEST_F(RegistryEditorTest, WithoutAnExplorerKeyTheClassValueBecomesItsUndoValue) {
  Put(kClasses + u".png", u"", u"pngfile");
  Associate(etPng, true);
  EXPECT_EQ(Get(kExplorer + u".png\\UndoClass", u""), u"pngfile");
  EXPECT_EQ(Get(kExplorer + u".png", u"Progid"), u"pictavo3.png");
  Associate(etPng, false);
  EXPECT_EQ(Get(kExplorer + u".png", u"Progid"), u"pngfile");
  EXPECT_FALSE(Has(kExplorer + u".png\\UndoClass"));
  EXPECT_TRUE(Has(kExplorer + u".png"));
}

// The key of an extension that a step of associating or removing changes.
enum class TStepKey { Class, ClassUndo, Explorer, ExplorerUndo };

// Builds the registry path a step changes. For example ClassUndo with ".png" gives kClasses +
// ".png\UndoClass". The final return is reached only for a value outside the four enumerators.
String KeyOf(TStepKey key, const String& extension) {
  switch (key) {
    case TStepKey::Class:
      return kClasses + extension;
    case TStepKey::ClassUndo:
      return kClasses + extension + u"\\UndoClass";
    case TStepKey::Explorer:
      return kExplorer + extension;
    case TStepKey::ExplorerUndo:
      return kExplorer + extension + u"\\UndoClass";
  }
  return String();
}

// Explorer's key of the extension before the association.
enum class TExplorerKey { WithProgid, WithoutProgid, Missing };

// A save that the system refuses part-way through an association or its removal loses nothing the
// user had: a removal run after it, and a new association with its removal, each give back the
// user's class and Explorer's "Progid" as a complete association and removal do.
TEST_F(RegistryEditorTest, AnAssociationOrRemovalStoppedPartWayLosesNoEarlierValue) {
  using TPart = TUnwritableKeys::TPart;
  // Refused names the key TUnwritableKeys blocks. Part is Whole or Values, matching case texts
  // that say a key cannot be made as against its value cannot be written. Explorer is the state of
  // Explorer's key before the run.
  struct Case {
    const char* What;
    bool InRemoval;
    TStepKey Refused;
    TPart Part;
    TExplorerKey Explorer;
    // An undo value that an earlier association saved for the class.
    bool EarlierClassUndo;
    // Whether the operation still ends with everything it must change changed.
    bool Completes;
  };
  // Only the last case completes: failing to delete Explorer's undo key still leaves every value
  // changed back, so that removal still notifies.
  const Case cases[] = {
      {"adding: the class's undo key cannot be made", false, TStepKey::ClassUndo, TPart::Whole,
       TExplorerKey::WithProgid, false, false},
      {"adding: the class's earlier undo value cannot be written over", false, TStepKey::ClassUndo,
       TPart::Whole, TExplorerKey::WithProgid, true, false},
      {"adding: the class value cannot be written", false, TStepKey::Class, TPart::Whole,
       TExplorerKey::WithProgid, false, false},
      {"adding: Explorer's undo key cannot be made", false, TStepKey::ExplorerUndo, TPart::Whole,
       TExplorerKey::WithProgid, false, false},
      {"adding: Explorer's undo value cannot be written into its new key", false,
       TStepKey::ExplorerUndo, TPart::Values, TExplorerKey::WithProgid, false, false},
      {"adding: Explorer's undo key cannot be made with Explorer's key", false, TStepKey::Explorer,
       TPart::Whole, TExplorerKey::Missing, false, false},
      {"adding: Explorer's Progid cannot be written", false, TStepKey::Explorer, TPart::Whole,
       TExplorerKey::WithProgid, false, false},
      {"adding: Explorer's new key cannot take its Progid", false, TStepKey::Explorer,
       TPart::Values, TExplorerKey::Missing, false, false},
      {"removing: the class value cannot be written back", true, TStepKey::Class, TPart::Whole,
       TExplorerKey::WithProgid, false, false},
      {"removing: Explorer's Progid cannot be written back", true, TStepKey::Explorer, TPart::Whole,
       TExplorerKey::WithProgid, false, false},
      {"removing: Explorer's Progid cannot be deleted", true, TStepKey::Explorer, TPart::Whole,
       TExplorerKey::WithoutProgid, false, false},
      {"removing: Explorer's undo key cannot be deleted", true, TStepKey::ExplorerUndo,
       TPart::Whole, TExplorerKey::WithProgid, false, true},
  };
  struct Kind {
    TExtensionType Type;
    String Extension;
  };
  // One with a default class, one without, and one that shares its main kind's ProgID.
  const Kind kinds[] = {{etPng, u".png"}, {etBmp, u".bmp"}, {etJpeg, u".jpeg"}};
  // The user's values the runs begin with. Every run must end with them restored.
  const String usersClass = u"OldViewer";
  const String usersProgid = u"PhotoViewer";
  for (const auto& kind : kinds) {
    const String classKey = KeyOf(TStepKey::Class, kind.Extension);
    const String explorerKey = KeyOf(TStepKey::Explorer, kind.Extension);
    // What the user had, or what a complete association and its removal leave.
    const auto expectRestored = [&](const Case& c, const std::string& what) {
      EXPECT_EQ(Get(classKey, u""), usersClass) << what;
      const auto progid = Get(explorerKey, u"Progid");
      switch (c.Explorer) {
        case TExplorerKey::WithProgid:
          EXPECT_EQ(progid, usersProgid) << what;
          break;
        case TExplorerKey::WithoutProgid:
          EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, explorerKey, u"Progid")) << what;
          break;
        case TExplorerKey::Missing:
          // With no Explorer key before, removal either writes the class value back as "Progid",
          // as in the test of that case above, or leaves no Explorer key.
          EXPECT_TRUE(progid == usersClass || !Has(explorerKey)) << what;
          break;
      }
    };
    for (const auto& c : cases) {
      // Each case runs twice: once removed straight after the stopped operation, once associated
      // completely and removed before the check.
      for (const bool associateAgain : {false, true}) {
        const std::string what =
            ToUtf8(kind.Extension) + ", " + c.What +
            (associateAgain ? ", then associated and removed" : ", then removed");
        // A fresh hive per run; put writes into it rather than into the fixture's registry.
        const TTempRegistry registry;
        const auto put = [&](const String& key, const String& name, const String& value) {
          PutString(registry.Locations(), HKEY_CURRENT_USER, key, name, value);
        };
        put(classKey, u"", usersClass);
        if (c.EarlierClassUndo) {
          // "Older" stands for an earlier association's undo value. One adding case checks that
          // refusing to overwrite it loses nothing.
          put(KeyOf(TStepKey::ClassUndo, kind.Extension), u"", u"Older");
        }
        if (c.Explorer == TExplorerKey::WithProgid) {
          put(explorerKey, u"Progid", usersProgid);
        } else if (c.Explorer == TExplorerKey::WithoutProgid) {
          put(explorerKey, u"Other", u"kept");
        }
        // Removal cases need a complete association first, so the refused removal has something to
        // undo.
        if (c.InRemoval) {
          Associate(kind.Type, true);
        }
        const size_t notified = Notifications();
        {
          // The block scope ends the refusal before the follow-up association and removal, which
          // must succeed.
          const TUnwritableKeys unwritable(registry, {{KeyOf(c.Refused, kind.Extension), c.Part}});
          // A refused save may or may not raise, depending on the step. When it does raise, only
          // the start of the message is checked, because the rest names the key.
          try {
            Associate(kind.Type, !c.InRemoval);
          } catch (const ERegistryException& e) {
            EXPECT_TRUE(e.Message().starts_with(u"Failed to set data for '")) << what;
          }
          // Shows that the blocked key was actually reached, so the case tests the step its text
          // names.
          ASSERT_GT(unwritable.Refused(), 0) << what;
        }
        // Only an operation that changed all it must tells Explorer.
        EXPECT_EQ(Notifications() - notified, c.Completes ? 1u : 0u) << what;
        if (associateAgain) {
          Associate(kind.Type, true);
        }
        // The final removal must give back the user's values whatever state the refused operation
        // left.
        Associate(kind.Type, false);
        expectRestored(c, what);
      }
    }
  }
}

// Associations that earlier runs made are stored as now, also those whose saves stopped after the
// class was pointed at the editor and before Explorer's value was saved.
TEST_F(RegistryEditorTest, AnAssociationAnEarlierRunLeftIsUndoneWithoutLoss) {
  struct Case {
    const char* What;
    const char16_t* ExplorerProgid;
    // null: no undo key; empty: a key without a value.
    const char16_t* ExplorerUndo;
  };
  const Case cases[] = {
      {"complete", u"pictavo3.png", u"PhotoViewer.png"},
      {"stopped before Explorer's undo key was made", u"PhotoViewer.png", nullptr},
      {"stopped before Explorer's undo value was written", u"PhotoViewer.png", u""},
  };
  const String classKey = kClasses + u".png";
  const String explorerKey = kExplorer + u".png";
  for (const auto& c : cases) {
    for (const bool associateAgain : {false, true}) {
      const TTempRegistry registry;
      // The class already holds the editor's ProgID, with the user's value saved in its UndoClass,
      // as a complete earlier association leaves it.
      PutString(registry.Locations(), HKEY_CURRENT_USER, classKey, u"", u"pictavo3.png");
      PutString(registry.Locations(), HKEY_CURRENT_USER, classKey + u"\\UndoClass", u"",
                u"OldViewer.png");
      // "pictavo3.png" means Explorer's value was changed. "PhotoViewer.png" means the earlier run
      // stopped before changing it.
      PutString(registry.Locations(), HKEY_CURRENT_USER, explorerKey, u"Progid", c.ExplorerProgid);
      // A non-empty undo gets a value; an empty one gets only the key; null gets nothing.
      if (c.ExplorerUndo != nullptr && *c.ExplorerUndo != u'\0') {
        PutString(registry.Locations(), HKEY_CURRENT_USER, explorerKey + u"\\UndoClass", u"",
                  c.ExplorerUndo);
      } else if (c.ExplorerUndo != nullptr) {
        PutKey(registry.Locations(), HKEY_CURRENT_USER, explorerKey + u"\\UndoClass");
      }
      if (associateAgain) {
        Associate(etPng, true);
      }
      Associate(etPng, false);
      const char* then = associateAgain ? ", associated again" : "";
      // All three states, with or without a new association, must end with the user's class, the
      // user's Progid and no Explorer undo key.
      EXPECT_EQ(Get(classKey, u""), u"OldViewer.png") << c.What << then;
      EXPECT_EQ(Get(explorerKey, u"Progid"), u"PhotoViewer.png") << c.What << then;
      EXPECT_FALSE(Has(explorerKey + u"\\UndoClass")) << c.What << then;
    }
  }
}

// An earlier run's association that stopped at Explorer's "Progid" because it held no text.
TEST_F(RegistryEditorTest, AProgidThatHoldsNoTextIsLeftByTheRemoval) {
  Put(kClasses + u".png", u"", u"pictavo3.png");
  Put(kClasses + u".png\\UndoClass", u"", u"OldViewer.png");
  // Explorer's "Progid" is a REG_DWORD. Removal restores the class, leaves that value with its
  // type, and still notifies once.
  PutNumber(kExplorer + u".png", u"Progid");
  Associate(etPng, false);
  EXPECT_EQ(Get(kClasses + u".png", u""), u"OldViewer.png");
  const auto progid = GetValue(HKEY_CURRENT_USER, kExplorer + u".png", u"Progid");
  ASSERT_TRUE(progid);
  EXPECT_EQ(progid->Type, REG_DWORD);
  EXPECT_EQ(Notifications(), 1u);
}

// Only the current user's classes are looked at: the machine's value for the extension is neither
// saved as the user's nor changed.
TEST_F(RegistryEditorTest, TheMachinesClassIsNeitherSavedNorChanged) {
  // Gives the machine hive a class value for .png. Its file bytes are compared at the end to show
  // they are unchanged.
  PutString(FRegistry.Locations(), HKEY_LOCAL_MACHINE, kClasses + u".png", u"", u"MachineViewer");
  const std::string machine = FileBytes(FRegistry.MachineFile());
  Associate(etPng, true);
  EXPECT_EQ(Get(kClasses + u".png", u""), u"pictavo3.png");
  EXPECT_FALSE(Has(kClasses + u".png\\UndoClass"));
  EXPECT_FALSE(Has(kExplorer + u".png\\UndoClass"));
  Associate(etPng, false);
  // No user value existed, so removal writes the default "pngfile" rather than the machine's
  // value.
  EXPECT_EQ(Get(kClasses + u".png", u""), u"pngfile");
  EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, kExplorer + u".png", u"Progid"));
  EXPECT_EQ(FileBytes(FRegistry.MachineFile()), machine);
}

// Removal must leave the hive file and the shell calls untouched unless the class holds .png's own
// ProgID. Another kind's ProgID, such as "pictavo3.jpg", does not count.
TEST_F(RegistryEditorTest, RemovalChangesNothingUnlessTheClassIsTheEditors) {
  struct Case {
    const char* what;
    bool AssociateFirst;
    const char16_t* ClassValue;  // null: no class key
  };
  const Case cases[] = {{"never associated", false, u"pngfile"},
                        {"no class key", false, nullptr},
                        {"taken by another program", true, u"OtherApp.png"},
                        {"another kind's ProgID", true, u"pictavo3.jpg"}};
  for (const auto& c : cases) {
    const TTempRegistry registry;
    if (c.AssociateFirst) {
      // The association is made first, then its class value is overwritten below, as another
      // program would do.
      Associate(etPng, true);
    }
    if (c.ClassValue != nullptr) {
      PutString(registry.Locations(), HKEY_CURRENT_USER, kClasses + u".png", u"", c.ClassValue);
    }
    // The whole user hive file is compared, so any write at all fails the case.
    const std::string before = FileBytes(registry.UserFile());
    const size_t calls = FShell.Calls.size();
    Associate(etPng, false);
    EXPECT_EQ(FileBytes(registry.UserFile()), before) << c.what;
    EXPECT_EQ(FShell.Calls.size(), calls) << c.what;
  }
}

// Synonyms use their main kind's ProgID but are written and undone under their own extension. With
// no Explorer key before, removal also writes the earlier class value as "Progid", as in the test
// above.
TEST_F(RegistryEditorTest, SynonymKindsAreRecognisedUnderTheirOwnExtension) {
  struct Case {
    TExtensionType Type;
    String Extension;
    String ProgId;
  };
  const Case cases[] = {{etJpeg, u".jpeg", u"pictavo3.jpg"},
                        {etJ2K, u".j2k", u"pictavo3.jp2"},
                        {etTiff, u".tiff", u"pictavo3.tif"},
                        {etPm, u".pm", u"pictavo3.xpm"}};
  for (const auto& c : cases) {
    Put(kClasses + c.Extension, u"", u"Previous" + c.Extension);
    Associate(c.Type, true);
    EXPECT_EQ(Get(kClasses + c.Extension, u""), c.ProgId);
    Associate(c.Type, false);
    EXPECT_EQ(Get(kClasses + c.Extension, u""), u"Previous" + c.Extension);
    EXPECT_EQ(Get(kExplorer + c.Extension, u"Progid"), u"Previous" + c.Extension);
  }
}

// isAssociated reads the Explorer key of the kind's ProgID extension. etJpeg therefore looks at
// .jpg's key, so associating .jpeg alone answers false for both, and associating .jpg answers true
// for both.
TEST_F(RegistryEditorTest, IsAssociatedAnswersFromTheProgIdExtensionsExplorerKey) {
  Associate(etJpeg, true);
  EXPECT_FALSE(FEditor.isAssociated(etJpeg));
  EXPECT_FALSE(FEditor.isAssociated(etJpg));
  Associate(etJpg, true);
  EXPECT_TRUE(FEditor.isAssociated(etJpeg));
  EXPECT_TRUE(FEditor.isAssociated(etJpg));

  // The class key alone does not count.
  Put(kClasses + u".png", u"", u"pictavo3.png");
  EXPECT_FALSE(FEditor.isAssociated(etPng));
  EXPECT_FALSE(Has(kExplorer + u".png"));

  struct Case {
    String ProgId;
    bool Associated;
  };
  // The value must start with "pictavo3." in that exact case. "pictavo3" with no dot, a capital P,
  // or an empty value all answer false.
  const Case cases[] = {{u"pictavo3.png", true},
                        {u"pictavo3.anything", true},
                        {u"pictavo3", false},
                        {u"Pictavo3.png", false},
                        {u"", false}};
  for (const auto& c : cases) {
    Put(kExplorer + u".png", u"ProgId", c.ProgId);
    EXPECT_EQ(FEditor.isAssociated(etPng), c.Associated) << ToUtf8(c.ProgId);
  }
}

// Checks the text, icon and command each verb writes, and that a verb counts as present only while
// its command names the current executable.
TEST_F(RegistryEditorTest, CommandsRunTheProgramBesideTheExecutableTheyWereAddedFrom) {
  struct Case {
    const char* what;
    String VerbKey;
    String Command;
    std::function<void(bool add)> Set;
    std::function<bool()> IsIn;
  };
  const Case cases[] = {
      {"context menu", kAllFilesVerb, u"\"/opt/pictavo/pictavo3.exe\" \"%1\"",
       [&](bool add) { FEditor.SetContextMenu(add, u"Edit with Pictavo"); },
       [&] { return FEditor.isInContextMenu(); }},
      {"convert", kPngConvertVerb, u"\"/opt/pictavo/converter.exe\" \"%1\"",
       [&](bool add) { FEditor.SetContextConvertMenu(u".png", add, u"Edit with Pictavo"); },
       [&] { return FEditor.isConvertInContextMenu(); }},
  };
  for (const auto& c : cases) {
    SetExeNameOverride(kExe);
    EXPECT_FALSE(c.IsIn()) << c.what;
    c.Set(true);
    EXPECT_EQ(Get(c.VerbKey, u""), u"Edit with Pictavo") << c.what;
    // The icon is the editor's own, also for the converter's command.
    EXPECT_EQ(Get(c.VerbKey, u"Icon"), kExe) << c.what;
    EXPECT_EQ(Get(c.VerbKey + u"\\command", u""), c.Command) << c.what;
    EXPECT_TRUE(c.IsIn()) << c.what;

    // After the executable moves, the old command no longer counts until the verb is written
    // again.
    SetExeNameOverride(u"/home/user/moved/pictavo3.exe");
    EXPECT_FALSE(c.IsIn()) << c.what;
    c.Set(true);
    EXPECT_TRUE(c.IsIn()) << c.what;

    // The verb key goes with its command key in one step.
    c.Set(false);
    EXPECT_FALSE(Has(c.VerbKey)) << c.what;
    EXPECT_FALSE(c.IsIn()) << c.what;
    // Only the verb key is removed. For example kAllFilesVerb cut at its last backslash gives
    // "...\*\shell", which must remain.
    EXPECT_TRUE(Has(c.VerbKey.substr(0, c.VerbKey.rfind(u'\\')))) << c.what;
  }
}

// The commands the editor writes, each run from the program path it takes.
struct TCommandWriter {
  const char* What;
  String CommandKey;
  std::function<void(const TRegistryEditor&, const String& path)> Write;
  // The path that stands in the command when the executable is at path.
  std::function<String(const String& path)> CommandPath;
  // Whether the command runs the program beside the executable; none for the application entry.
  std::function<bool(const TRegistryEditor&)> Runs;
};

// Three writers: the application entry, the context menu and the png convert verb.
std::vector<TCommandWriter> CommandWriters() {
  // For example "/opt/pictavo/pictavo3.exe" gives "/opt/pictavo/converter.exe". With no slash at
  // all, npos + 1 wraps to 0, which leaves just "converter.exe".
  const auto besideIt = [](const String& path) {
    return path.substr(0, path.find_last_of(u"/\\") + 1) + u"converter.exe";
  };
  return {
      {"application entry", kClasses + u"Applications\\pictavo3.exe\\shell\\open\\Command",
       [](const TRegistryEditor& editor, const String& path) {
         // The application entry takes the path as an argument instead of reading the override.
         editor.CreateApplicationEntry(path);
       },
       [](const String& path) { return path; }, nullptr},
      {"context menu", kAllFilesVerb + u"\\command",
       [](const TRegistryEditor& editor, const String& path) {
         SetExeNameOverride(path);
         editor.SetContextMenu(true, u"Edit with Pictavo");
       },
       [](const String& path) { return path; },
       [](const TRegistryEditor& editor) { return editor.isInContextMenu(); }},
      {"convert", kPngConvertVerb + u"\\command",
       [](const TRegistryEditor& editor, const String& path) {
         SetExeNameOverride(path);
         editor.SetContextConvertMenu(u".png", true, u"Convert to icon");
       },
       besideIt, [](const TRegistryEditor& editor) { return editor.isConvertInContextMenu(); }},
  };
}

// Between the quotes of a command line a path keeps its meaning unless it holds a quote, which
// ends it, a percent sign, which the shell replaces as it replaces "%1", or a null, which cuts the
// command short, or ends in a backslash, which escapes the closing quote.
TEST_F(RegistryEditorTest, APathThatCannotBeQuotedIsRefusedAndNothingIsWritten) {
  struct Case {
    String Path;
    String Reason;
    // The converter beside the program lies in the same folder, so it is refused along with it
    // only when the fault is in the folder.
    bool ConverterRefused;
  };
  // The case with the null character gives its length explicitly (21), so the characters after the
  // null stay in the String instead of ending it.
  const Case cases[] = {{u"/tmp/a\" \"--evil/pictavo3.exe", u"it holds a double quote", true},
                        {u"/opt/pict\"avo3.exe", u"it holds a double quote", false},
                        {u"/opt/%1/pictavo3.exe", u"it holds a percent sign", true},
                        {u"/opt/100%/pictavo3.exe", u"it holds a percent sign", true},
                        {u"/opt/pictavo3%L.exe", u"it holds a percent sign", false},
                        {String(u"/opt/a\0b/pictavo3.exe", 21), u"it holds a null character", true},
                        {u"/opt/pictavo3.exe\\", u"it ends in a backslash", false},
                        {u"/opt/a\\\\", u"it ends in a backslash", false}};
  // Every command, written once from a path that can be quoted; the refusals leave it as it is.
  for (const auto& writer : CommandWriters()) {
    // Writes every command once, so the snapshot holds valid commands that the refused writes must
    // not change or delete.
    writer.Write(FEditor, kExe);
  }
  const std::string before = FileBytes(FRegistry.UserFile());
  for (const auto& writer : CommandWriters()) {
    for (const auto& c : cases) {
      const String commandPath = writer.CommandPath(c.Path);
      // The convert writer replaces the file name with "converter.exe". A case whose bad character
      // is only in the file name, such as "/opt/pict\"avo3.exe" becoming "/opt/converter.exe", is
      // then quotable and is skipped.
      if (commandPath != c.Path && !c.ConverterRefused) {
        continue;
      }
      try {
        writer.Write(FEditor, c.Path);
        ADD_FAILURE() << writer.What << ": nothing raised for " << ToUtf8(c.Path);
      } catch (const ERegistryException& e) {
        // The message names commandPath, so for the convert writer it shows the converter's path,
        // not the executable's.
        EXPECT_EQ(e.Message(), u"The program path '" + commandPath +
                                   u"' cannot be written into a command line: " + c.Reason)
            << writer.What;
      }
      EXPECT_EQ(FileBytes(FRegistry.UserFile()), before) << writer.What << ": " << ToUtf8(c.Path);
    }
  }
}

// A stored command whose text is exactly what that path would produce is still not reported as
// present.
TEST_F(RegistryEditorTest, ACommandForAPathThatCannotBeQuotedDoesNotRunIt) {
  const String path = u"/tmp/a\" \"--evil/pictavo3.exe";
  SetExeNameOverride(path);
  Put(kAllFilesVerb + u"\\command", u"", u"\"" + path + u"\" \"%1\"");
  Put(kPngConvertVerb + u"\\command", u"", u"\"/tmp/a\" \"--evil/converter.exe\" \"%1\"");
  EXPECT_FALSE(FEditor.isInContextMenu());
  EXPECT_FALSE(FEditor.isConvertInContextMenu());
}

// Paths with spaces, inner backslashes, shell characters, control characters, unpaired surrogates
// and non-BMP characters must appear unchanged between the quotes.
TEST_F(RegistryEditorTest, EveryOtherPathStandsInTheCommandAsItIs) {
  const String paths[] = {u"/opt/pictavo 3/pictavo3.exe",
                          u"/opt/a\\b\\/pictavo3.exe",
                          u"/opt/it's $(x) `y` ; z/pictavo3.exe",
                          u"/opt/a,0/pictavo3.exe",
                          u"/opt/line\nfeed\r\ttab\x01/pictavo3.exe",
                          u"/opt/\xdcff\xdc80/pictavo3.exe",
                          u"/opt/\u00e9\U0001f600/pictavo3.exe",
                          u"/opt/x/pict\"avo3.exe"};
  for (const auto& writer : CommandWriters()) {
    for (const auto& path : paths) {
      const String commandPath = writer.CommandPath(path);
      // A quote left in the command path is a refused case. This skips only the last path, and
      // only for the writers that keep its file name.
      if (commandPath.find(u'"') != String::npos) {
        continue;
      }
      writer.Write(FEditor, path);
      EXPECT_EQ(Get(writer.CommandKey, u""), u"\"" + commandPath + u"\" \"%1\"")
          << writer.What << ": " << ToUtf8(path);
      // The application entry has no Runs check, so only the two verbs are asked.
      EXPECT_TRUE(!writer.Runs || writer.Runs(FEditor)) << writer.What << ": " << ToUtf8(path);
    }
  }
}

// A convert verb written for .bmp exists, but isConvertInContextMenu looks only at the .png one.
TEST_F(RegistryEditorTest, OnlyThePngConvertCommandIsLookedAt) {
  FEditor.SetContextConvertMenu(u".bmp", true, u"Convert to icon");
  EXPECT_TRUE(Has(kClasses + u"SystemFileAssociations\\.bmp\\shell\\Convert to icon\\command"));
  EXPECT_FALSE(FEditor.isConvertInContextMenu());
}

// The probe works under "Pictavo.WriteTest" and removes it, including a subtree it did not create.
// A second probe must succeed again, and no key is left under "Software".
TEST_F(RegistryEditorTest, TheWriteTestLeavesNoKeyBehind) {
  Put(u"Pictavo.WriteTest\\A\\B", u"v", u"x");
  EXPECT_TRUE(FEditor.CanWriteRegistry());
  EXPECT_FALSE(Has(u"Pictavo.WriteTest"));
  EXPECT_TRUE(FEditor.CanWriteRegistry());
  EXPECT_FALSE(Has(u"Pictavo.WriteTest"));
  EXPECT_FALSE(Has(u"Software\\Pictavo.WriteTest"));

  // With the registry this constructor builds, the probe answers false.
  const TTempRegistry readOnly(false, true);
  EXPECT_FALSE(FEditor.CanWriteRegistry());
}

// Deletion removes only the Command key and keeps "open". A second deletion with nothing to delete
// must not raise, or the test fails.
TEST_F(RegistryEditorTest, DeletingTheApplicationEntryLeavesItsParents) {
  const String command = kClasses + u"Applications\\pictavo3.exe\\shell\\open\\Command";
  FEditor.CreateApplicationEntry(u"/usr/local/bin/pictavo3.exe");
  EXPECT_EQ(Get(command, u""), u"\"/usr/local/bin/pictavo3.exe\" \"%1\"");
  FEditor.DeleteApplicationEntry();
  EXPECT_FALSE(Has(command));
  EXPECT_TRUE(Has(kClasses + u"Applications\\pictavo3.exe\\shell\\open"));
  FEditor.DeleteApplicationEntry();
}

// Deleting before anything exists must not raise. Setting twice leaves one subkey, which holds no
// default value and gives the .svg class no default value either.
TEST_F(RegistryEditorTest, TheOpenWithEntryIsOneEmptyKey) {
  const String entry = kClasses + u".svg\\OpenWithList\\pictavo3.exe";
  FEditor.DeleteOpenWithAssociation(etSvg);
  FEditor.SetOpenWithAssociation(etSvg, u"unused");
  FEditor.SetOpenWithAssociation(etSvg, u"unused");
  std::vector<String> names;
  TRegKey key;
  ASSERT_EQ(RegistryStore().OpenKey(TRegistryStore::RootKey(HKEY_CURRENT_USER),
                                    kClasses + u".svg\\OpenWithList", KEY_READ, key),
            TRegStatus::Success);
  ASSERT_EQ(RegistryStore().EnumKeys(key, names), TRegStatus::Success);
  EXPECT_EQ(names, std::vector<String>{u"pictavo3.exe"});
  EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, entry, u""));
  EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, kClasses + u".svg", u""));
  FEditor.DeleteOpenWithAssociation(etSvg);
  EXPECT_FALSE(Has(entry));
  // Deletion removes the entry's key but keeps OpenWithList.
  EXPECT_TRUE(Has(kClasses + u".svg\\OpenWithList"));
}

// A REG_DWORD where a string is read raises "Invalid data type for" followed by the value name,
// which is empty for a default value. No value is written in that case.
TEST_F(RegistryEditorTest, ANonStringValueRaisesAndSendsNoNotification) {
  const auto expectRaise = [](const std::function<void()>& action, const char* what) {
    try {
      action();
      ADD_FAILURE() << what << ": nothing raised";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), u"Invalid data type for ''") << what;
    }
  };
  // A number as the class value: nothing is written.
  PutNumber(kClasses + u".png", u"");
  const std::string before = FileBytes(FRegistry.UserFile());
  expectRaise([&] { Associate(etPng, true); }, "class value");
  EXPECT_EQ(FileBytes(FRegistry.UserFile()), before);
  expectRaise([&] { Associate(etPng, false); }, "class value on removal");
  EXPECT_EQ(FileBytes(FRegistry.UserFile()), before);

  // A number as Explorer's "Progid": both values are read before anything is written, so the
  // class is not pointed at the editor without Explorer's value kept.
  Put(kClasses + u".gif", u"", u"giffile");
  PutNumber(kExplorer + u".gif", u"Progid");
  const std::string beforeGif = FileBytes(FRegistry.UserFile());
  try {
    Associate(etGif, true);
    ADD_FAILURE() << "nothing raised";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), u"Invalid data type for 'Progid'");
  }
  EXPECT_EQ(FileBytes(FRegistry.UserFile()), beforeGif);

  // A number as the undo value: removal stops before writing.
  Associate(etIco, true);
  PutNumber(kClasses + u".ico\\UndoClass", u"");
  expectRaise([&] { Associate(etIco, false); }, "undo value");
  EXPECT_EQ(Get(kClasses + u".ico", u""), u"pictavo3.ico");

  EXPECT_EQ(Notifications(), 1u);
}

// The machine's ".html" key answers true. So does the user's key spelled ".HTML".
TEST_F(RegistryEditorTest, AWebPageHandlerIsFoundInEitherClassesKey) {
  const TTempRegistry registry(true);
  EXPECT_FALSE(FEditor.IsHTMLRegistered());
  PutKey(registry.Locations(), HKEY_LOCAL_MACHINE, u"Software\\Classes\\.html");
  EXPECT_TRUE(FEditor.IsHTMLRegistered());

  const TTempRegistry userOnly(true);
  PutKey(userOnly.Locations(), HKEY_CURRENT_USER, u"Software\\Classes\\.HTML");
  EXPECT_TRUE(FEditor.IsHTMLRegistered());
}

// Sets up an association and a context-menu verb. It then makes both hive files write-only for
// their owner, runs the editor inside AsOrdinaryUser, and expects every query to answer false and
// every change to write nothing, with no exception escaping.
TEST_F(RegistryEditorTest, HivesThatCannotBeReadAnswerFalseAndAreLeftAlone) {
  Put(kClasses + u".html", u"", u"htmlfile");
  PutString(FRegistry.Locations(), HKEY_LOCAL_MACHINE, kClasses + u".html", u"", u"htmlfile");
  Associate(etPng, true);
  FEditor.SetContextMenu(true, u"Edit with Pictavo");
  const std::string user = FileBytes(FRegistry.UserFile());
  const std::string machine = FileBytes(FRegistry.MachineFile());
  for (const auto& file : {FRegistry.UserFile(), FRegistry.MachineFile()}) {
    // Mode 0200 lets the owner write but not read, so every read of the hives fails.
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
  }
  FRegistry.AsOrdinaryUser([&] {
    EXPECT_FALSE(FEditor.IsHTMLRegistered());
    EXPECT_FALSE(FEditor.CanWriteRegistry());
    EXPECT_FALSE(FEditor.isAssociated(etPng));
    EXPECT_FALSE(FEditor.isInContextMenu());
    Associate(etPng, false);
    Associate(etGif, true);
    FEditor.SetContextMenu(false, u"");
    FEditor.CreateApplicationEntry(kExe);
  });
  // Read access is restored before the byte comparison, which needs to read the files.
  for (const auto& file : {FRegistry.UserFile(), FRegistry.MachineFile()}) {
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  }
  EXPECT_EQ(FileBytes(FRegistry.UserFile()), user);
  EXPECT_EQ(FileBytes(FRegistry.MachineFile()), machine);
}

}  // namespace
