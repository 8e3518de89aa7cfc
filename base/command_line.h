#ifndef BASE_COMMAND_LINE_H_
#define BASE_COMMAND_LINE_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"

namespace base {

// A program's command line split into its program, its switches ("--name[=value]", also "-name" and
// "/name" when parsed) and its plain arguments. Parsing follows CommandLineToArgvW and the strings it
// builds read back through CommandLineToArgvW to the same values.
class CommandLine {
 public:
  using StringType = std::wstring;
  using StringVector = std::vector<std::wstring>;
  // Switch names (lower-case) to values, sorted by name.
  using SwitchMap = std::map<std::string, std::wstring>;

  enum NoProgram { NO_PROGRAM };

  explicit CommandLine(NoProgram);
  explicit CommandLine(const FilePath& program);
  CommandLine(int argc, const wchar_t* const* argv);
  explicit CommandLine(const StringVector& argv);
  CommandLine(const CommandLine&);
  CommandLine(CommandLine&&) noexcept;
  CommandLine& operator=(const CommandLine&);
  CommandLine& operator=(CommandLine&&) noexcept;
  ~CommandLine();

  // Sets up the process's command line from GetCommandLineW() (the arguments are ignored: the
  // C runtime's argv has lost the original quoting). Returns false when it was already set up.
  static bool Init(int argc, const char* const* argv);
  // Forgets the process command line so tests can set up another.
  static void Reset();
  // Null until Init().
  static CommandLine* ForCurrentProcess();
  static bool InitializedForCurrentProcess();

  // Parses a whole command line, program first. An empty string gives a NO_PROGRAM command line.
  static CommandLine FromString(std::wstring_view command_line);

  FilePath GetProgram() const;
  void SetProgram(const FilePath& program);

  bool HasSwitch(std::string_view name) const;
  // "" when the switch is missing or its value is not ASCII.
  std::string GetSwitchValueASCII(std::string_view name) const;
  std::wstring GetSwitchValueNative(std::string_view name) const;
  FilePath GetSwitchValuePath(std::string_view name) const;
  const SwitchMap& GetSwitches() const { return switches_; }

  // Names are stored lower-case. Appending a switch that is present replaces its value in place.
  // A value (of a switch or a plain argument) ends at its first NUL, where Windows ends a command
  // line.
  void AppendSwitch(std::string_view name);
  void AppendSwitchASCII(std::string_view name, std::string_view value);
  void AppendSwitchNative(std::string_view name, std::wstring_view value);
  void AppendSwitchPath(std::string_view name, const FilePath& path);
  void RemoveSwitch(std::string_view name);

  // Plain arguments, kept in order after the switches. AppendArg takes UTF-8.
  void AppendArg(std::string_view value);
  void AppendArgNative(std::wstring_view value);
  void AppendArgPath(const FilePath& path);
  StringVector GetArgs() const { return args_; }

  // Appends |other|'s switches and arguments (and takes its program when |include_program|).
  void AppendArguments(const CommandLine& other, bool include_program);

  // Puts a launcher in front: "gdb --args" turns "prog --a" into "gdb --args prog --a". The wrapper is
  // split the way CommandLineToArgvW splits a command line.
  void PrependWrapper(std::wstring_view wrapper);

  // Program, wrapped program and its arguments (see PrependWrapper), switches, then "--" when a
  // plain argument would otherwise read back as a switch, then the plain arguments.
  StringVector argv() const;

  // argv() joined and quoted for CommandLineToArgvW. Without a program it is the arguments only.
  std::wstring GetCommandLineString() const;
  std::wstring GetArgumentsString() const;

 private:
  void InitFromArgv(const StringVector& argv);

  std::wstring program_;
  // Tokens between the program and the switches, left there by PrependWrapper.
  StringVector wrapped_;
  // Switch names in the order they were first added.
  std::vector<std::string> switch_order_;
  SwitchMap switches_;
  StringVector args_;
};

// Quotes one argument so CommandLineToArgvW reads it back unchanged (not for the program token).
std::wstring QuoteForCommandLineToArgvW(std::wstring_view arg);

}  // namespace base

#endif  // BASE_COMMAND_LINE_H_
