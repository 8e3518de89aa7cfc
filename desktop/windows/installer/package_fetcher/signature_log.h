#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_SIGNATURE_LOG_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_SIGNATURE_LOG_H_

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

// Where the signer check writes what it found: kept as text when the caller asked for a log,
// dropped otherwise.
class SignatureLogSink {
 public:
  virtual ~SignatureLogSink() = default;
  // Starts a line for a signer found at nesting |depth|.
  virtual SignatureLogSink& Level(int depth) = 0;
  // Writes |text|; more values may follow on the returned stream.
  virtual std::ostream& Write(std::string_view text) = 0;
  virtual bool IsEnabled() const = 0;
  virtual std::string GetText() const = 0;
};

class TextSignatureLogSink : public SignatureLogSink {
 public:
  SignatureLogSink& Level(int depth) override;
  std::ostream& Write(std::string_view text) override;
  bool IsEnabled() const override { return true; }
  std::string GetText() const override { return text_.str(); }

 private:
  std::ostringstream text_;
};

class NullSignatureLogSink : public SignatureLogSink {
 public:
  SignatureLogSink& Level(int) override { return *this; }
  std::ostream& Write(std::string_view) override { return discard_; }
  bool IsEnabled() const override { return false; }
  std::string GetText() const override { return std::string(); }

 private:
  // A stream without a buffer fails every write, which drops it.
  std::ostream discard_{nullptr};
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_SIGNATURE_LOG_H_
