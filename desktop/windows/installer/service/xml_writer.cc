#include "desktop/windows/installer/service/xml_writer.h"

#include <utility>

#include "base/logging.h"
#include "desktop/windows/installer/service/xml_document.h"

using Microsoft::WRL::ComPtr;
using xml_internal::HresultToString;
using xml_internal::QueryInterfaceInto;
using xml_internal::ScopedBstr;
using xml_internal::ScopedVariant;

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\"?>\n";
constexpr wchar_t kLexicalHandlerProperty[] = L"http://xml.org/sax/properties/lexical-handler";
constexpr wchar_t kDeclHandlerProperty[] = L"http://xml.org/sax/properties/declaration-handler";

bool Succeeded(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr))
    return true;
  LOG(ERROR) << "Serialising the XML document: " << what << " failed: " << HresultToString(hr);
  return false;
}

// Passes the SAX content events on to the serialising writer, except that a writer that cannot
// take a document locator (Wine's returns E_NOTIMPL, which would end the parse) is not asked to:
// the writer never needs the locator to serialise.
class LocatorFreeContentHandler : public ISAXContentHandler {
 public:
  explicit LocatorFreeContentHandler(ComPtr<ISAXContentHandler> target)
      : target_(std::move(target)) {}
  LocatorFreeContentHandler(const LocatorFreeContentHandler&) = delete;
  LocatorFreeContentHandler& operator=(const LocatorFreeContentHandler&) = delete;

  HRESULT WINAPI QueryInterface(REFIID iid, void** object) override {
    if (!object)
      return E_POINTER;
    if (iid == IID_IUnknown || iid == xml_internal::kIidSaxContentHandler) {
      *object = static_cast<ISAXContentHandler*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return ::InterlockedIncrement(&references_); }
  ULONG WINAPI Release() override {
    const ULONG remaining = ::InterlockedDecrement(&references_);
    if (remaining == 0)
      delete this;
    return remaining;
  }

  HRESULT WINAPI putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT WINAPI startDocument() override { return target_->startDocument(); }
  HRESULT WINAPI endDocument() override { return target_->endDocument(); }
  HRESULT WINAPI startPrefixMapping(const wchar_t* prefix, int prefix_length, const wchar_t* uri,
                                    int uri_length) override {
    return target_->startPrefixMapping(prefix, prefix_length, uri, uri_length);
  }
  HRESULT WINAPI endPrefixMapping(const wchar_t* prefix, int prefix_length) override {
    return target_->endPrefixMapping(prefix, prefix_length);
  }
  HRESULT WINAPI startElement(const wchar_t* uri, int uri_length, const wchar_t* local_name,
                              int local_name_length, const wchar_t* qualified_name,
                              int qualified_name_length, ISAXAttributes* attributes) override {
    return target_->startElement(uri, uri_length, local_name, local_name_length, qualified_name,
                                 qualified_name_length, attributes);
  }
  HRESULT WINAPI endElement(const wchar_t* uri, int uri_length, const wchar_t* local_name,
                            int local_name_length, const wchar_t* qualified_name,
                            int qualified_name_length) override {
    return target_->endElement(uri, uri_length, local_name, local_name_length, qualified_name,
                               qualified_name_length);
  }
  HRESULT WINAPI characters(const wchar_t* chars, int length) override {
    return target_->characters(chars, length);
  }
  HRESULT WINAPI ignorableWhitespace(const wchar_t* chars, int length) override {
    return target_->ignorableWhitespace(chars, length);
  }
  HRESULT WINAPI processingInstruction(const wchar_t* target, int target_length,
                                       const wchar_t* data, int data_length) override {
    return target_->processingInstruction(target, target_length, data, data_length);
  }
  HRESULT WINAPI skippedEntity(const wchar_t* name, int name_length) override {
    return target_->skippedEntity(name, name_length);
  }

 private:
  virtual ~LocatorFreeContentHandler() = default;

  LONG references_ = 1;
  const ComPtr<ISAXContentHandler> target_;
};

// Sets a SAX property whose value is the writer's interface |iid|.
bool PutHandlerProperty(ISAXXMLReader* reader, const wchar_t* property, IMXWriter* writer,
                        const IID& iid) {
  ComPtr<IUnknown> handler;
  if (!Succeeded(QueryInterfaceInto(writer, iid, handler), "querying a SAX handler"))
    return false;
  ScopedVariant value;
  value.SetUnknown(handler.Get());
  return Succeeded(reader->putProperty(property, value.get()), "setting a SAX handler property");
}

}  // namespace

XmlWriter::XmlWriter() = default;
XmlWriter::~XmlWriter() = default;

bool XmlWriter::Create() {
  current_.Reset();
  if (!CreateXmlDocument(&document_, nullptr))
    return false;
  return SUCCEEDED(QueryInterfaceInto(document_.Get(), xml_internal::kIidXmlDomNode, current_));
}

bool XmlWriter::AddElement(std::string_view name) {
  if (!current_)
    return false;
  ScopedBstr element_name(name);
  ComPtr<IXMLDOMElement> element;
  if (!element_name.get() ||
      FAILED(document_->createElement(element_name.get(), element.GetAddressOf()))) {
    return false;
  }
  ComPtr<IXMLDOMNode> appended;
  if (FAILED(current_->appendChild(element.Get(), appended.GetAddressOf())) || !appended)
    return false;
  current_ = std::move(appended);
  return true;
}

bool XmlWriter::EndElement() {
  if (!current_)
    return false;
  ComPtr<IXMLDOMNode> parent;
  DOMNodeType type = NODE_INVALID;
  if (FAILED(current_->get_parentNode(parent.GetAddressOf())) || !parent ||
      FAILED(parent->get_nodeType(&type)) || type != NODE_ELEMENT) {
    return false;
  }
  current_ = std::move(parent);
  return true;
}

bool XmlWriter::SetAttribute(std::string_view name, std::string_view value) {
  ComPtr<IXMLDOMElement> element;
  if (!current_ ||
      FAILED(QueryInterfaceInto(current_.Get(), xml_internal::kIidXmlDomElement, element))) {
    return false;
  }
  ScopedBstr attribute_name(name);
  ScopedVariant attribute_value;
  return attribute_name.get() && attribute_value.SetString(value) &&
         SUCCEEDED(element->setAttribute(attribute_name.get(), attribute_value.get()));
}

bool XmlWriter::SetText(std::string_view text) {
  ScopedBstr value(text);
  return current_ && value.get() && SUCCEEDED(current_->put_text(value.get()));
}

bool XmlWriter::SaveToString(std::string* out) const {
  if (!document_)
    return false;
  ComPtr<IMXWriter> writer;
  if (!Succeeded(::CoCreateInstance(xml_internal::kClsidMxXmlWriter30, nullptr,
                                    CLSCTX_INPROC_SERVER, xml_internal::kIidMxWriter,
                                    reinterpret_cast<void**>(writer.GetAddressOf())),
                 "creating the MXXMLWriter30")) {
    return false;
  }
  // The writer's own string buffer drops characters where it grows (Wine's repeats the start of a
  // text that spans two of its blocks): it writes into a stream instead, as UTF-8.
  ComPtr<IStream> stream;
  if (!Succeeded(::CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()),
                 "creating the output stream")) {
    return false;
  }
  ScopedVariant stream_output;
  stream_output.SetUnknown(stream.Get());
  ScopedBstr utf8("UTF-8");
  if (!Succeeded(writer->put_byteOrderMark(VARIANT_FALSE), "turning the byte-order mark off") ||
      !Succeeded(writer->put_omitXMLDeclaration(VARIANT_TRUE), "omitting the declaration") ||
      !Succeeded(writer->put_indent(VARIANT_TRUE), "turning indentation on") ||
      !Succeeded(writer->put_encoding(utf8.get()), "choosing UTF-8") ||
      !Succeeded(writer->put_output(stream_output.get()), "setting a stream output")) {
    return false;
  }

  ComPtr<ISAXXMLReader> reader;
  if (!Succeeded(::CoCreateInstance(xml_internal::kClsidSaxXmlReader30, nullptr,
                                    CLSCTX_INPROC_SERVER, xml_internal::kIidSaxXmlReader,
                                    reinterpret_cast<void**>(reader.GetAddressOf())),
                 "creating the SAXXMLReader30")) {
    return false;
  }
  ComPtr<ISAXContentHandler> writer_content_handler;
  ComPtr<ISAXContentHandler> content_handler;
  ComPtr<ISAXErrorHandler> error_handler;
  ComPtr<ISAXDTDHandler> dtd_handler;
  if (!Succeeded(QueryInterfaceInto(writer.Get(), xml_internal::kIidSaxContentHandler,
                                    writer_content_handler),
                 "querying the content handler")) {
    return false;
  }
  content_handler.Attach(new LocatorFreeContentHandler(std::move(writer_content_handler)));
  if (!Succeeded(QueryInterfaceInto(writer.Get(), xml_internal::kIidSaxErrorHandler,
                                    error_handler),
                 "querying the error handler") ||
      !Succeeded(QueryInterfaceInto(writer.Get(), xml_internal::kIidSaxDtdHandler, dtd_handler),
                 "querying the DTD handler") ||
      !Succeeded(reader->putContentHandler(content_handler.Get()), "setting the content handler") ||
      !Succeeded(reader->putErrorHandler(error_handler.Get()), "setting the error handler") ||
      !Succeeded(reader->putDTDHandler(dtd_handler.Get()), "setting the DTD handler") ||
      !PutHandlerProperty(reader.Get(), kLexicalHandlerProperty, writer.Get(),
                          xml_internal::kIidSaxLexicalHandler) ||
      !PutHandlerProperty(reader.Get(), kDeclHandlerProperty, writer.Get(),
                          xml_internal::kIidSaxDeclHandler)) {
    return false;
  }

  ScopedVariant input;
  input.SetUnknown(document_.Get());
  if (!Succeeded(reader->parse(input.get()), "parsing the document"))
    return false;
  if (!Succeeded(writer->flush(), "flushing the output"))
    return false;
  STATSTG stat = {};
  HGLOBAL memory = nullptr;
  if (!Succeeded(stream->Stat(&stat, STATFLAG_NONAME), "measuring the output") ||
      !Succeeded(::GetHGlobalFromStream(stream.Get(), &memory), "taking the output")) {
    return false;
  }
  const void* bytes = ::GlobalLock(memory);
  if (!bytes && stat.cbSize.QuadPart != 0) {
    LOG(ERROR) << "Serialising the XML document: the output cannot be read";
    return false;
  }
  std::string written(static_cast<const char*>(bytes),
                      static_cast<size_t>(stat.cbSize.QuadPart));
  ::GlobalUnlock(memory);
  std::string serialised;
  // Wine's writer starts with a line break even when the declaration is omitted; dropping it keeps
  // the root's start tag on the second line everywhere.
  written.erase(0, written.find_first_not_of("\r\n"));
  for (char c : written) {
    if (c == '\r')
      continue;
    serialised.push_back(c == '\t' ? ' ' : c);
  }
  *out = kDeclaration + serialised + "\n";
  return true;
}
