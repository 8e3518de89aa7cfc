/*
 * Parses and builds Windows command lines. Parsing splits the text with CommandLineToArgvW and
 * takes the first token as the program. It sorts later tokens into switches (stored in switches_
 * under lower-case names, with switch_order_ keeping first-insertion order) and plain arguments,
 * until a bare "--" ends switch parsing. Building walks the program, the wrapped_ tokens, the
 * switches in switch_order_ order and then the plain arguments. It inserts "--" before the
 * arguments when any of them would reread as a switch, and quotes each token so CommandLineToArgvW
 * splits it back the same. Every stored switch value and argument is cut at its first NUL.
 */
#include "base/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <utility>

#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"

namespace base {
namespace {

CommandLine* g_current_process_command_line = nullptr;

constexpr std::wstring_view kSwitchPrefixes[] = {L"--", L"-", L"/"};
constexpr std::wstring_view kSwitchTerminator = L"--";

// Splits |arg| into a lower-case name and a value when it reads as a switch.
bool ParseSwitch(std::wstring_view arg, std::string* name, std::wstring* value) {
  // Prefixes are tried longest first, so "--foo" yields "foo" rather than "-foo", and "---x"
  // yields "-x".
  for (std::wstring_view prefix : kSwitchPrefixes) {
    if (arg.substr(0, prefix.size()) != prefix)
      continue;
    std::wstring_view rest = arg.substr(prefix.size());
    const size_t equals = rest.find(L'=');
    std::wstring_view switch_name = rest.substr(0, equals);
    // An empty name ends the search instead of trying shorter prefixes, so "-", "--" and
    // "--=value" are not switches.
    if (switch_name.empty())
      return false;
    *name = ToLowerASCII(WideToUTF8(switch_name));
    *value = equals == std::wstring_view::npos ? std::wstring() : std::wstring(rest.substr(equals + 1));
    return true;
  }
  return false;
}

bool ReadsAsSwitch(std::wstring_view arg) {
  std::string name;
  std::wstring value;
  // The terminator counts as well, since an argument "--" would otherwise end switch parsing when
  // the line is reread.
  return arg == kSwitchTerminator || ParseSwitch(arg, &name, &value);
}

// Windows ends a command line at a NUL: a value that held one would take every later token along.
std::wstring_view UpToNul(std::wstring_view value) {
  return value.substr(0, value.find(L'\0'));
}

std::wstring SwitchToken(const std::string& name, const std::wstring& value) {
  std::wstring token = L"--" + UTF8ToWide(name);
  if (!value.empty())
    token += L"=" + value;
  return token;
}

std::wstring QuotedSwitchToken(const std::string& name, const std::wstring& value) {
  std::wstring token = L"--" + QuoteForCommandLineToArgvW(UTF8ToWide(name));
  if (!value.empty())
    token += L"=" + QuoteForCommandLineToArgvW(value);
  return token;
}

// CommandLineToArgvW reads the program token up to the next quote, without backslash escapes.
std::wstring QuoteProgram(const std::wstring& program) {
  if (program.find_first_of(L" \t") == std::wstring::npos)
    return program;
  return L"\"" + program + L"\"";
}

std::vector<std::wstring> SplitCommandLine(std::wstring_view command_line) {
  // Empty or all-whitespace text gives no tokens, so FromString returns a NO_PROGRAM command line.
  const size_t start = command_line.find_first_not_of(L" \t\r\n\v");
  if (start == std::wstring_view::npos)
    return {};
  const std::wstring text(command_line.substr(start));
  int count = 0;
  wchar_t** parsed = ::CommandLineToArgvW(text.c_str(), &count);
  if (!parsed)
    return {};
  // The block from CommandLineToArgvW is released with LocalFree once it has been copied.
  std::vector<std::wstring> argv(parsed, parsed + count);
  ::LocalFree(parsed);
  return argv;
}

}  // namespace

std::wstring QuoteForCommandLineToArgvW(std::wstring_view arg) {
  // An empty argument still needs quoting, as "", or it would vanish when the line is reread.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(arg);
  std::wstring quoted = L"\"";
  for (size_t i = 0; i < arg.size(); ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      // Doubled so the closing quote is not escaped.
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    // Before a quote, each backslash is doubled and one more escapes the quote: a\"b gives 1×2+1 =
    // 3 backslashes, so the token reads "a\\\"b".
    if (arg[i] == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
      quoted += L'"';
    } else {
      // Elsewhere, CommandLineToArgvW treats backslashes as literal characters, so they are copied
      // as they are.
      quoted.append(backslashes, L'\\');
      quoted += arg[i];
    }
  }
  quoted += L'"';
  return quoted;
}

CommandLine::CommandLine(NoProgram) {}

CommandLine::CommandLine(const FilePath& program) : program_(program.value()) {}

CommandLine::CommandLine(int argc, const wchar_t* const* argv) {
  InitFromArgv(StringVector(argv, argv + std::max(argc, 0)));
}

CommandLine::CommandLine(const StringVector& argv) {
  InitFromArgv(argv);
}

CommandLine::CommandLine(const CommandLine&) = default;
CommandLine::CommandLine(CommandLine&&) noexcept = default;
CommandLine& CommandLine::operator=(const CommandLine&) = default;
CommandLine& CommandLine::operator=(CommandLine&&) noexcept = default;
CommandLine::~CommandLine() = default;

bool CommandLine::Init(int, const char* const*) {
  // A second call keeps the existing command line and reports false.
  if (g_current_process_command_line)
    return false;
  g_current_process_command_line = new CommandLine(FromString(::GetCommandLineW()));
  return true;
}

void CommandLine::Reset() {
  delete g_current_process_command_line;
  g_current_process_command_line = nullptr;
}

CommandLine* CommandLine::ForCurrentProcess() {
  return g_current_process_command_line;
}

bool CommandLine::InitializedForCurrentProcess() {
  return g_current_process_command_line != nullptr;
}

CommandLine CommandLine::FromString(std::wstring_view command_line) {
  const StringVector argv = SplitCommandLine(command_line);
  if (argv.empty())
    return CommandLine(NO_PROGRAM);
  return CommandLine(argv);
}

void CommandLine::InitFromArgv(const StringVector& argv) {
  // Clears every field first so parsing starts from an empty state; an empty argv leaves a command
  // line with no program.
  program_.clear();
  wrapped_.clear();
  switch_order_.clear();
  switches_.clear();
  args_.clear();
  if (argv.empty())
    return;
  program_ = argv[0];
  bool parse_switches = true;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::wstring& arg = argv[i];
    // Only the first "--" is consumed; any later ones become plain arguments.
    if (parse_switches && arg == kSwitchTerminator) {
      parse_switches = false;
      continue;
    }
    std::string name;
    std::wstring value;
    // Switches go through AppendSwitchNative, so a repeated name keeps its first position and
    // takes the last value: "--a=1 -A=2 /a=3" ends as a=3.
    if (parse_switches && ParseSwitch(arg, &name, &value))
      AppendSwitchNative(name, value);
    else
      args_.push_back(arg);
  }
}

FilePath CommandLine::GetProgram() const {
  return FilePath(program_);
}

void CommandLine::SetProgram(const FilePath& program) {
  program_ = program.value();
}

bool CommandLine::HasSwitch(std::string_view name) const {
  return switches_.count(ToLowerASCII(name)) != 0;
}

std::string CommandLine::GetSwitchValueASCII(std::string_view name) const {
  const std::wstring value = GetSwitchValueNative(name);
  return IsStringASCII(std::wstring_view(value)) ? WideToASCII(value) : std::string();
}

std::wstring CommandLine::GetSwitchValueNative(std::string_view name) const {
  auto it = switches_.find(ToLowerASCII(name));
  return it == switches_.end() ? std::wstring() : it->second;
}

FilePath CommandLine::GetSwitchValuePath(std::string_view name) const {
  return FilePath(GetSwitchValueNative(name));
}

void CommandLine::AppendSwitch(std::string_view name) {
  AppendSwitchNative(name, std::wstring_view());
}

void CommandLine::AppendSwitchASCII(std::string_view name, std::string_view value) {
  AppendSwitchNative(name, UTF8ToWide(value));
}

void CommandLine::AppendSwitchNative(std::string_view name, std::wstring_view value) {
  std::string key = ToLowerASCII(name);
  // insert_or_assign reports whether the key is new, and only a new key is added to switch_order_.
  // Replacing a value therefore keeps its place: a=1, b=2, A=3 builds "--a=3 --b=2".
  auto [it, inserted] = switches_.insert_or_assign(key, std::wstring(UpToNul(value)));
  if (inserted)
    switch_order_.push_back(std::move(key));
}

void CommandLine::AppendSwitchPath(std::string_view name, const FilePath& path) {
  AppendSwitchNative(name, path.value());
}

void CommandLine::RemoveSwitch(std::string_view name) {
  const std::string key = ToLowerASCII(name);
  // switch_order_ holds exactly the map's keys, so the find runs only when the key is present in
  // both.
  if (switches_.erase(key))
    switch_order_.erase(std::find(switch_order_.begin(), switch_order_.end(), key));
}

void CommandLine::AppendArg(std::string_view value) {
  AppendArgNative(UTF8ToWide(value));
}

void CommandLine::AppendArgNative(std::wstring_view value) {
  args_.emplace_back(UpToNul(value));
}

void CommandLine::AppendArgPath(const FilePath& path) {
  AppendArgNative(path.value());
}

void CommandLine::AppendArguments(const CommandLine& other, bool include_program) {
  if (include_program)
    SetProgram(other.GetProgram());
  // Each of other's switches either replaces an existing one in place or is appended; other's
  // arguments follow this line's own.
  for (const std::string& name : other.switch_order_)
    AppendSwitchNative(name, other.switches_.at(name));
  for (const std::wstring& arg : other.args_)
    AppendArgNative(arg);
}

void CommandLine::PrependWrapper(std::wstring_view wrapper) {
  StringVector tokens = SplitCommandLine(wrapper);
  if (tokens.empty())
    return;
  // tokens[0] becomes the program. The wrapper's other tokens, the old program and any earlier
  // wrapped_ follow it, so wrapping twice nests the first wrapper inside the second.
  StringVector wrapped(tokens.begin() + 1, tokens.end());
  wrapped.push_back(program_);
  wrapped.insert(wrapped.end(), wrapped_.begin(), wrapped_.end());
  wrapped_ = std::move(wrapped);
  program_ = tokens[0];
}

CommandLine::StringVector CommandLine::argv() const {
  StringVector argv = {program_};
  argv.insert(argv.end(), wrapped_.begin(), wrapped_.end());
  for (const std::string& name : switch_order_)
    argv.push_back(SwitchToken(name, switches_.at(name)));
  // A single "--" placed after the switches and before all plain arguments keeps a value such as
  // "-x" from being reparsed as a switch.
  if (std::any_of(args_.begin(), args_.end(), ReadsAsSwitch))
    argv.emplace_back(kSwitchTerminator);
  argv.insert(argv.end(), args_.begin(), args_.end());
  return argv;
}

std::wstring CommandLine::GetArgumentsString() const {
  StringVector tokens;
  // Each token is quoted here, unlike in argv(), because this string is what CommandLineToArgvW
  // will split.
  for (const std::wstring& token : wrapped_)
    tokens.push_back(QuoteForCommandLineToArgvW(token));
  for (const std::string& name : switch_order_)
    tokens.push_back(QuotedSwitchToken(name, switches_.at(name)));
  if (std::any_of(args_.begin(), args_.end(), ReadsAsSwitch))
    tokens.emplace_back(kSwitchTerminator);
  for (const std::wstring& arg : args_)
    tokens.push_back(QuoteForCommandLineToArgvW(arg));

  std::wstring joined;
  for (const std::wstring& token : tokens) {
    if (!joined.empty())
      joined += L' ';
    joined += token;
  }
  return joined;
}

std::wstring CommandLine::GetCommandLineString() const {
  const std::wstring arguments = GetArgumentsString();
  // A NO_PROGRAM command line gives just the arguments, with no leading space.
  if (program_.empty())
    return arguments;
  std::wstring command_line = QuoteProgram(program_);
  if (!arguments.empty())
    command_line += L" " + arguments;
  return command_line;
}

}  // namespace base
