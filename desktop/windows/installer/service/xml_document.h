#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_DOCUMENT_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_DOCUMENT_H_

#include <windows.h>
#include <msxml2.h>
#include <wrl/client.h>

#include <string>
#include <string_view>

// The MSXML 3.0 DOM document behind XmlReader and XmlWriter, and the conversions between their
// narrow (UTF-8) texts and the library's wide strings. The calling thread must have initialised COM
// as a single-threaded apartment.

// Creates an in-process DOMDocument30 that loads synchronously, does not validate and resolves no
// external entities. On failure |error| (may be null) receives the reason.
bool CreateXmlDocument(Microsoft::WRL::ComPtr<IXMLDOMDocument>* document, std::string* error);

// What the bytes of a document show of a document type declaration, checked before any parser sees
// them (a parser may ignore a setting that prohibits one, and a declaration brings entities that
// expand without end).
enum class DocumentTypeCheck {
  // Surely none.
  kNone,
  // "<!DOCTYPE" in any case, in one-, two- or four-byte units of either byte order, anywhere.
  kDeclared,
  // The bytes cannot be checked: the document does not start with "<" (after a byte-order mark and
  // white space) in one of those forms, or it declares an encoding other than UTF-8 or UTF-16, in
  // which the keyword could be spelt in other bytes.
  kUncheckable,
};
DocumentTypeCheck CheckDocumentType(std::string_view bytes);

namespace xml_internal {

// The MSXML 3.0 class and interface ids that MinGW's import libraries lack.
extern const CLSID kClsidMxXmlWriter30;
extern const CLSID kClsidSaxXmlReader30;
extern const IID kIidXmlDomDocument2;
extern const IID kIidXmlDomNode;
extern const IID kIidXmlDomElement;
extern const IID kIidMxWriter;
extern const IID kIidSaxXmlReader;
extern const IID kIidSaxContentHandler;
extern const IID kIidSaxErrorHandler;
extern const IID kIidSaxDtdHandler;
extern const IID kIidSaxLexicalHandler;
extern const IID kIidSaxDeclHandler;

// Queries |from| for |iid| into |to| (released first).
template <typename T>
HRESULT QueryInterfaceInto(IUnknown* from, const IID& iid, Microsoft::WRL::ComPtr<T>& to) {
  return from->QueryInterface(iid, reinterpret_cast<void**>(to.ReleaseAndGetAddressOf()));
}

// Owns a BSTR.
class ScopedBstr {
 public:
  ScopedBstr() = default;
  // Holds |utf8| widened; get() is null only when the allocation failed.
  explicit ScopedBstr(std::string_view utf8);
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  ~ScopedBstr();

  BSTR get() const { return bstr_; }
  // Frees the held string and gives the slot for a callee to fill.
  BSTR* Receive();
  // The text as UTF-8 (empty for a null string).
  std::string ToUtf8() const;

 private:
  BSTR bstr_ = nullptr;
};

// Owns a VARIANT and clears it.
class ScopedVariant {
 public:
  ScopedVariant() { ::VariantInit(&variant_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  ~ScopedVariant() { ::VariantClear(&variant_); }

  // Clears the held value and gives the slot for a callee to fill.
  VARIANT* Receive();
  // Holds a copy of |utf8| widened as VT_BSTR. False when the allocation failed.
  bool SetString(std::string_view utf8);
  bool SetString(std::wstring_view wide);
  // Holds |unknown| as VT_UNKNOWN, with a reference of its own.
  void SetUnknown(IUnknown* unknown);
  void SetBool(bool value);
  const VARIANT& get() const { return variant_; }

 private:
  VARIANT variant_;
};

// The text of |bstr| as UTF-8 (empty for a null string).
std::string BstrToUtf8(BSTR bstr);

// "0x8XXXXXXX" for logging.
std::string HresultToString(HRESULT hr);

}  // namespace xml_internal

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_DOCUMENT_H_
