#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_READER_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_READER_H_

#include <windows.h>
#include <msxml2.h>
#include <wrl/client.h>

#include <string>
#include <string_view>

#include "base/files/file_path.h"

// Walks a loaded XML document element by element; names, texts and attribute values come out as
// UTF-8. Used on one thread that has initialised COM as a single-threaded apartment.
class XmlReader {
 public:
  // Result of a move. The numeric values are those of the move operations' contract.
  enum MoveResult {
    kMoved = 0,
    kNoNode = 1,
    kMoveError = 2,
  };

  XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;
  ~XmlReader();

  // The largest file LoadFile reads. The documents read here (install logs) take a few hundred
  // kilobytes at most; a larger file is refused before it is read whole, which would exhaust the
  // memory of a 32-bit process for a file of a few gigabytes (a sparse file takes no disk space).
  static constexpr size_t kMaxFileSize = 8 * 1024 * 1024;

  // Loads |path|; the document node becomes the current node. On failure |error| gets the reason
  // (the details, such as the parser's message and line, are logged).
  bool LoadFile(const base::FilePath& path, std::string* error);

  // Moves to the first child / the next sibling that is an element, skipping text, white space,
  // comments and processing instructions.
  MoveResult FirstChild();
  MoveResult NextSibling();
  // Moves to the parent when it is an element; kNoNode (staying) when it is not, e.g. at the root.
  MoveResult Parent();

  bool GetName(std::string* name) const;
  // The text of the current node and its descendants.
  bool GetText(std::string* text) const;
  // False when the current node is no element or has no attribute |name|.
  bool GetAttribute(std::string_view name, std::string* value) const;

 private:
  // Makes the first element among |node| and its following siblings current.
  MoveResult FindElementNode(Microsoft::WRL::ComPtr<IXMLDOMNode> node);

  Microsoft::WRL::ComPtr<IXMLDOMDocument> document_;
  Microsoft::WRL::ComPtr<IXMLDOMNode> current_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_READER_H_
