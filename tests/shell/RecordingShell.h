/*
 * TShellCall holds one recorded request. TRecordingShell appends one for each ShellExecuteW,
 * ShellExecuteExW or SHChangeNotify call, tagged Open, Start or Notify, so tests can compare whole
 * lists with the defaulted equality.
 */
#pragma once
// A shell that records what it is asked to do and starts nothing; in place while it lives.
#include <cstdint>
#include <vector>

#include "platform/win/Shell.h"

struct TShellCall {
  enum TKind { Open, Start, Notify };
  TKind Kind = Open;
  String Operation;
  String File;
  String Parameters;
  String Directory;
  // Only Notify records set EventId and Flags; the other kinds leave both at zero.
  int32_t EventId = 0;
  uint32_t Flags = 0;

  friend bool operator==(const TShellCall&, const TShellCall&) = default;
};

class TRecordingShell final : public TShell {
 public:
  // The destructor resets the shell to null rather than to any earlier one, so nesting two
  // recorders loses the outer one.
  TRecordingShell() { SetShell(this); }
  ~TRecordingShell() override { SetShell(nullptr); }

  bool ShellExecuteW(const String& operation, const String& file, const String& parameters,
                     const String& directory) override {
    Calls.push_back({TShellCall::Open, operation, file, parameters, directory});
    // Reporting success lets callers go on as if the shell had acted.
    return true;
  }
  bool ShellExecuteExW(const SHELLEXECUTEINFOW& info) override {
    // Only the verb, file, parameters and directory are kept; other SHELLEXECUTEINFOW fields play
    // no part in comparisons.
    Calls.push_back(
        {TShellCall::Start, info.lpVerb, info.lpFile, info.lpParameters, info.lpDirectory});
    return true;
  }
  void SHChangeNotify(int32_t eventId, uint32_t flags) override {
    Calls.push_back({TShellCall::Notify, {}, {}, {}, {}, eventId, flags});
  }

  std::vector<TShellCall> Calls;
};

// The record a test expects after a file-association change is announced.
inline const TShellCall kAssociationsChanged{TShellCall::Notify, {},          {}, {}, {},
                                             SHCNE_ASSOCCHANGED, SHCNF_IDLIST};
