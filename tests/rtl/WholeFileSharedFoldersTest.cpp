// Whole-file writes against the table of folders that other users share.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "platform/rtl/OsPath.h"
#include "platform/rtl/WholeFile.h"
#include "tests/rtl/HostileFolders.h"

namespace {

// The writer's OldContent is longer than this, so any old bytes left after the new ones would show
// up in the file.
const std::string kNew = "<svg>the new icon</svg>\n";

class WholeFileInSharedFolders : public hostile::TTable {};

TEST_P(WholeFileInSharedFolders, EveryRowOfTheTable) {
  hostile::TWriter writer;
  writer.Name = "whole-file writer";
  writer.OldContent = "<svg>the earlier icon, which was longer</svg>\n";
  writer.Write = [](const std::string& target) {
    WriteWholeFile(FromOsPath(target),
                   std::span(reinterpret_cast<const uint8_t*>(kNew.data()), kNew.size()));
    return true;
  };
  // The content expected afterwards is kNew, whatever the optional argument holds.
  writer.NewContent = [](const std::optional<std::string>&) { return kNew; };
  RunTable(writer);
}

// Runs the test once for each row of hostile::kFolders, named by FolderParamName.
INSTANTIATE_TEST_SUITE_P(Folders, WholeFileInSharedFolders, ::testing::ValuesIn(hostile::kFolders),
                         hostile::FolderParamName);

}  // namespace
