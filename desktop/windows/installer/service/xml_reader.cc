#include "desktop/windows/installer/service/xml_reader.h"

#include <shlwapi.h>

#include <string>
#include <utility>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "desktop/windows/installer/service/xml_document.h"

using Microsoft::WRL::ComPtr;
using xml_internal::HresultToString;
using xml_internal::ScopedBstr;
using xml_internal::ScopedVariant;

namespace {

void LogParseError(IXMLDOMDocument* document, const base::FilePath& path) {
  ComPtr<IXMLDOMParseError> parse_error;
  long code = 0;
  long line = 0;
  long column = 0;
  ScopedBstr reason;
  if (FAILED(document->get_parseError(parse_error.GetAddressOf())) || !parse_error) {
    LOG(WARNING) << "Cannot load " << path << " as XML (no parser report)";
    return;
  }
  parse_error->get_errorCode(&code);
  parse_error->get_line(&line);
  parse_error->get_linepos(&column);
  parse_error->get_reason(reason.Receive());
  LOG(WARNING) << "Cannot load " << path << " as XML: " << HresultToString(code) << " at line "
               << line << ", column " << column << ": " << reason.ToUtf8();
}

}  // namespace

XmlReader::XmlReader() = default;
XmlReader::~XmlReader() = default;

bool XmlReader::LoadFile(const base::FilePath& path, std::string* error) {
  current_.Reset();
  if (!CreateXmlDocument(&document_, error))
    return false;
  // The bytes go to the parser as a stream: given a path, the parser would read it as a URL, and a
  // folder named "a%20b" or "C#" would not be found.
  std::string bytes;
  if (!base::ReadFileToStringWithMaxSize(path, &bytes, kMaxFileSize)) {
    if (bytes.size() == kMaxFileSize)
      LOG(WARNING) << "Refusing " << path << ": it is larger than " << kMaxFileSize << " bytes";
    else
      LOG(WARNING) << "Cannot read " << path << " (error " << ::GetLastError() << ")";
    *error = "Cannot load the document from file";
    return false;
  }
  switch (CheckDocumentType(bytes)) {
    case DocumentTypeCheck::kNone:
      break;
    case DocumentTypeCheck::kDeclared:
      LOG(WARNING) << "Refusing " << path << ": it has a document type declaration";
      *error = "The document has a document type declaration";
      return false;
    case DocumentTypeCheck::kUncheckable:
      LOG(WARNING) << "Refusing " << path
                   << ": not a document in UTF-8 or UTF-16 that starts with its markup";
      *error = "Cannot load the document from file";
      return false;
  }
  ComPtr<IStream> stream;
  stream.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                    static_cast<UINT>(bytes.size())));
  ScopedVariant source;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  HRESULT hr = E_OUTOFMEMORY;
  if (stream) {
    source.SetUnknown(stream.Get());
    hr = document_->load(source.get(), &loaded);
  }
  if (FAILED(hr) || loaded != VARIANT_TRUE) {
    if (FAILED(hr))
      LOG(WARNING) << "Loading " << path << " failed: " << HresultToString(hr);
    LogParseError(document_.Get(), path);
    *error = "Cannot load the document from file";
    return false;
  }
  hr = xml_internal::QueryInterfaceInto(document_.Get(), xml_internal::kIidXmlDomNode, current_);
  if (FAILED(hr)) {
    LOG(ERROR) << "The DOM document is no node: " << HresultToString(hr);
    *error = "Cannot query the current node";
    return false;
  }
  return true;
}

XmlReader::MoveResult XmlReader::FindElementNode(ComPtr<IXMLDOMNode> node) {
  while (node) {
    DOMNodeType type = NODE_INVALID;
    if (FAILED(node->get_nodeType(&type)))
      return kMoveError;
    if (type == NODE_ELEMENT) {
      current_ = std::move(node);
      return kMoved;
    }
    ComPtr<IXMLDOMNode> next;
    if (FAILED(node->get_nextSibling(next.GetAddressOf())))
      return kMoveError;
    node = std::move(next);
  }
  return kNoNode;
}

XmlReader::MoveResult XmlReader::FirstChild() {
  if (!current_)
    return kMoveError;
  ComPtr<IXMLDOMNode> child;
  if (FAILED(current_->get_firstChild(child.GetAddressOf())))
    return kMoveError;
  return FindElementNode(std::move(child));
}

XmlReader::MoveResult XmlReader::NextSibling() {
  if (!current_)
    return kMoveError;
  ComPtr<IXMLDOMNode> sibling;
  if (FAILED(current_->get_nextSibling(sibling.GetAddressOf())))
    return kMoveError;
  return FindElementNode(std::move(sibling));
}

XmlReader::MoveResult XmlReader::Parent() {
  if (!current_)
    return kMoveError;
  ComPtr<IXMLDOMNode> parent;
  if (FAILED(current_->get_parentNode(parent.GetAddressOf())))
    return kMoveError;
  if (!parent)
    return kNoNode;
  DOMNodeType type = NODE_INVALID;
  if (FAILED(parent->get_nodeType(&type)))
    return kMoveError;
  if (type != NODE_ELEMENT)
    return kNoNode;
  current_ = std::move(parent);
  return kMoved;
}

bool XmlReader::GetName(std::string* name) const {
  ScopedBstr value;
  if (!current_ || FAILED(current_->get_nodeName(value.Receive())))
    return false;
  *name = value.ToUtf8();
  return true;
}

bool XmlReader::GetText(std::string* text) const {
  ScopedBstr value;
  if (!current_ || FAILED(current_->get_text(value.Receive())))
    return false;
  *text = value.ToUtf8();
  return true;
}

bool XmlReader::GetAttribute(std::string_view name, std::string* value) const {
  ComPtr<IXMLDOMElement> element;
  if (!current_ ||
      FAILED(xml_internal::QueryInterfaceInto(current_.Get(), xml_internal::kIidXmlDomElement,
                                              element))) {
    return false;
  }
  ScopedBstr attribute_name(name);
  ScopedVariant attribute;
  // S_FALSE (a null variant) when the attribute is missing.
  if (!attribute_name.get() ||
      element->getAttribute(attribute_name.get(), attribute.Receive()) != S_OK ||
      V_VT(&attribute.get()) != VT_BSTR) {
    return false;
  }
  *value = xml_internal::BstrToUtf8(V_BSTR(&attribute.get()));
  return true;
}
