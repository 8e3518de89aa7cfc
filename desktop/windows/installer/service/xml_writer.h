#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_WRITER_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_WRITER_H_

#include <windows.h>
#include <msxml2.h>
#include <wrl/client.h>

#include <string>
#include <string_view>

// Builds an XML document element by element and serialises it; names, texts and attribute values
// go in as UTF-8. Used on one thread that has initialised COM as a single-threaded apartment.
class XmlWriter {
 public:
  XmlWriter();
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;
  ~XmlWriter();

  // Starts a new empty document, which becomes the current node.
  bool Create();
  // Appends an element to the current node; it becomes the current node.
  bool AddElement(std::string_view name);
  // Moves to the parent element; false (staying) when the parent is no element.
  bool EndElement();
  bool SetAttribute(std::string_view name, std::string_view value);
  // Replaces the current node's text.
  bool SetText(std::string_view text);
  // The declaration line <?xml version="1.0"?>, then the indented document without carriage
  // returns or tabs, then a line break. |out| is untouched on failure.
  bool SaveToString(std::string* out) const;

 private:
  Microsoft::WRL::ComPtr<IXMLDOMDocument> document_;
  Microsoft::WRL::ComPtr<IXMLDOMNode> current_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_WRITER_H_
