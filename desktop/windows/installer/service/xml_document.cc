/*
 * Wraps the COM pieces an MSXML 3.0 reader needs and refuses document type declarations.
 * ScopedBstr and ScopedVariant own a BSTR and a VARIANT and free the old contents before each new
 * value or out-parameter use, while BstrToUtf8 and HresultToString turn results into text.
 * CheckDocumentType works on the raw bytes before parsing: it searches them for "<!DOCTYPE" in
 * each layout of 8-, 16- and 32-bit units, then finds the document's layout and checks its
 * declared encoding. CreateXmlDocument builds a synchronous, non-validating DOM document that
 * resolves nothing external and prohibits DTDs where supported.
 */
#include "desktop/windows/installer/service/xml_document.h"

#include <cstdio>

#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"

namespace xml_internal {

// {3d813dfe-6c91-4a4e-8f41-04346a841d9c}
const CLSID kClsidMxXmlWriter30 = {
    0x3d813dfe, 0x6c91, 0x4a4e, {0x8f, 0x41, 0x04, 0x34, 0x6a, 0x84, 0x1d, 0x9c}};
// {3124c396-fb13-4836-a6ad-1317f1713688}
const CLSID kClsidSaxXmlReader30 = {
    0x3124c396, 0xfb13, 0x4836, {0xa6, 0xad, 0x13, 0x17, 0xf1, 0x71, 0x36, 0x88}};
// {2933bf95-7b36-11d2-b20e-00c04f983e60}
const IID kIidXmlDomDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
// {2933bf80-7b36-11d2-b20e-00c04f983e60}
const IID kIidXmlDomNode = {
    0x2933bf80, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
// {2933bf86-7b36-11d2-b20e-00c04f983e60}
const IID kIidXmlDomElement = {
    0x2933bf86, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
// {4d7ff4ba-1565-4ea8-94e1-6e724a46f98d}
const IID kIidMxWriter = {
    0x4d7ff4ba, 0x1565, 0x4ea8, {0x94, 0xe1, 0x6e, 0x72, 0x4a, 0x46, 0xf9, 0x8d}};
// {a4f96ed0-f829-476e-81c0-cdc7bd2a0802}
const IID kIidSaxXmlReader = {
    0xa4f96ed0, 0xf829, 0x476e, {0x81, 0xc0, 0xcd, 0xc7, 0xbd, 0x2a, 0x08, 0x02}};
// {1545cdfa-9e4e-4497-a8a4-2bf7d0112c44}
const IID kIidSaxContentHandler = {
    0x1545cdfa, 0x9e4e, 0x4497, {0xa8, 0xa4, 0x2b, 0xf7, 0xd0, 0x11, 0x2c, 0x44}};
// {a60511c4-ccf5-479e-98a3-dc8dc545b7d0}
const IID kIidSaxErrorHandler = {
    0xa60511c4, 0xccf5, 0x479e, {0x98, 0xa3, 0xdc, 0x8d, 0xc5, 0x45, 0xb7, 0xd0}};
// {e15c1baf-afb3-4d60-8c36-19a8c45defed}
const IID kIidSaxDtdHandler = {
    0xe15c1baf, 0xafb3, 0x4d60, {0x8c, 0x36, 0x19, 0xa8, 0xc4, 0x5d, 0xef, 0xed}};
// {7f85d5f5-47a8-4497-bda5-84ba04819ea6}
const IID kIidSaxLexicalHandler = {
    0x7f85d5f5, 0x47a8, 0x4497, {0xbd, 0xa5, 0x84, 0xba, 0x04, 0x81, 0x9e, 0xa6}};
// {862629ac-771a-47b2-8337-4e6843c1be90}
const IID kIidSaxDeclHandler = {
    0x862629ac, 0x771a, 0x47b2, {0x83, 0x37, 0x4e, 0x68, 0x43, 0xc1, 0xbe, 0x90}};

namespace {

// {f5078f32-c551-11d3-89b9-0000f81fe221}
const CLSID kClsidDomDocument30 = {
    0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};
// {2933bf81-7b36-11d2-b20e-00c04f983e60}
const IID kIidXmlDomDocument = {
    0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// SysAllocStringLen copies exactly the view's length, so the view need not be null-terminated. A
// null return means the allocation failed.
BSTR AllocBstr(std::wstring_view wide) {
  return ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

}  // namespace

ScopedBstr::ScopedBstr(std::string_view utf8) : bstr_(AllocBstr(base::UTF8ToWide(utf8))) {}

ScopedBstr::~ScopedBstr() {
  ::SysFreeString(bstr_);
}

// Frees the current string first, so using the result as an out-parameter does not leak it.
BSTR* ScopedBstr::Receive() {
  ::SysFreeString(bstr_);
  bstr_ = nullptr;
  return &bstr_;
}

std::string ScopedBstr::ToUtf8() const {
  return BstrToUtf8(bstr_);
}

VARIANT* ScopedVariant::Receive() {
  ::VariantClear(&variant_);
  return &variant_;
}

bool ScopedVariant::SetString(std::string_view utf8) {
  return SetString(base::UTF8ToWide(utf8));
}

bool ScopedVariant::SetString(std::wstring_view wide) {
  ::VariantClear(&variant_);
  // The old contents were cleared above, so if this allocation fails the variant stays empty.
  BSTR bstr = AllocBstr(wide);
  if (!bstr)
    return false;
  V_VT(&variant_) = VT_BSTR;
  V_BSTR(&variant_) = bstr;
  return true;
}

void ScopedVariant::SetUnknown(IUnknown* unknown) {
  ::VariantClear(&variant_);
  // The reference taken here is the one VariantClear releases later, so the caller keeps its own.
  unknown->AddRef();
  V_VT(&variant_) = VT_UNKNOWN;
  V_UNKNOWN(&variant_) = unknown;
}

void ScopedVariant::SetBool(bool value) {
  ::VariantClear(&variant_);
  V_VT(&variant_) = VT_BOOL;
  V_BOOL(&variant_) = value ? VARIANT_TRUE : VARIANT_FALSE;
}

std::string BstrToUtf8(BSTR bstr) {
  if (!bstr)
    return std::string();
  // SysStringLen gives the stored length, so embedded nulls survive the conversion. A null BSTR
  // becomes an empty string.
  return base::WideToUTF8(std::wstring_view(bstr, ::SysStringLen(bstr)));
}

std::string HresultToString(HRESULT hr) {
  char text[16];
  // "0x", eight hex digits and the terminator use 11 of the 16 bytes. The cast prints negative
  // codes in unsigned form, so E_FAIL appears as 0x80004005.
  std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(hr));
  return text;
}

}  // namespace xml_internal

namespace {

// How the characters of a document are laid out in bytes.
struct CodeUnits {
  size_t width;  // 1, 2 or 4
  bool big_endian;
};

// Single bytes, then 16-bit and 32-bit units in little- and big-endian order.
constexpr CodeUnits kCodeUnitForms[] = {{1, false}, {2, false}, {2, true}, {4, false}, {4, true}};

// The character of the unit at |pos| when it is ASCII, else 0xFFFF (also past the end).
char32_t AsciiUnitAt(std::string_view bytes, size_t pos, const CodeUnits& units) {
  // Example: in little-endian 16-bit units the bytes 3C 00 are read back to front and give 0x003C,
  // which is '<'. Past the end, or for any non-ASCII value, the result 0xFFFF matches no character
  // the callers test.
  if (pos + units.width > bytes.size())
    return 0xFFFF;
  char32_t value = 0;
  for (size_t i = 0; i < units.width; ++i) {
    const size_t index = units.big_endian ? pos + i : pos + units.width - 1 - i;
    value = (value << 8) | static_cast<unsigned char>(bytes[index]);
  }
  return value < 0x80 ? value : 0xFFFF;
}

bool HasKeywordAt(std::string_view bytes, size_t pos, const CodeUnits& units,
                  std::string_view keyword) {
  for (size_t k = 0; k < keyword.size(); ++k) {
    char32_t c = AsciiUnitAt(bytes, pos + k * units.width, units);
    // Lowercase letters in the document are raised, so a keyword written in capitals matches any
    // case, such as "<!doctype".
    if (c >= U'a' && c <= U'z')
      c -= U'a' - U'A';
    if (c != static_cast<char32_t>(keyword[k]))
      return false;
  }
  return true;
}

// The form of the document's first character, which must be '<' (or a byte-order mark).
bool DetectCodeUnits(std::string_view bytes, CodeUnits* units, size_t* start) {
  const struct {
    std::string_view mark;
    CodeUnits units;
  } kMarks[] = {
      {std::string_view("\xFF\xFE\0\0", 4), {4, false}},
      {std::string_view("\0\0\xFE\xFF", 4), {4, true}},
      {"\xEF\xBB\xBF", {1, false}},
      {"\xFF\xFE", {2, false}},
      {"\xFE\xFF", {2, true}},
  };
  for (const auto& mark : kMarks) {
    // The four-byte marks come first because FF FE 00 00 begins with FF FE, the 16-bit
    // little-endian mark.
    if (bytes.substr(0, mark.mark.size()) == mark.mark) {
      *units = mark.units;
      *start = mark.mark.size();
      return true;
    }
  }
  // Wider units first: in them the bytes of an 8-bit '<' followed by more text are no ASCII.
  constexpr CodeUnits kWidestFirst[] = {{4, false}, {4, true}, {2, false}, {2, true}, {1, false}};
  for (const CodeUnits& form : kWidestFirst) {
    // Whitespace units are skipped, and the first other unit must be '<' or this layout is
    // dropped. Example: UTF-16LE "<?" (3C 00 3F 00) read as one 32-bit unit is 0x003F003C, which
    // is not ASCII, so the 16-bit reading wins. Past the end the 0xFFFF result stops the loop.
    for (size_t pos = 0;; pos += form.width) {
      const char32_t c = AsciiUnitAt(bytes, pos, form);
      if (c == U'<') {
        *units = form;
        *start = 0;
        return true;
      }
      if (c != U' ' && c != U'\t' && c != U'\r' && c != U'\n')
        break;
    }
  }
  return false;
}

// The ASCII text of the XML declaration at |start|, if the document has one.
std::string XmlDeclaration(std::string_view bytes, const CodeUnits& units, size_t start) {
  std::string text;
  for (size_t pos = start; pos < bytes.size(); pos += units.width) {
    const char32_t c = AsciiUnitAt(bytes, pos, units);
    text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    // Once five characters are read they must be "<?xml". A document without a declaration, or
    // with whitespace before it, therefore yields the empty string.
    if (text.size() == 5 && text != "<?xml")
      return std::string();
    // The declaration ends at the first "?>", and one that is never closed yields the empty
    // string.
    if (text.size() > 5 && text.compare(text.size() - 2, 2, "?>") == 0)
      return text;
  }
  return std::string();
}

bool IsAcceptedEncoding(const std::string& declaration) {
  const size_t encoding = declaration.find("encoding");
  // A missing encoding attribute counts as accepted, and so does an empty declaration.
  if (encoding == std::string::npos)
    return true;
  const size_t open = declaration.find_first_of("\"'", encoding);
  if (open == std::string::npos)
    return false;
  // The closing quote must match the opening one. Example: encoding='utf-16' becomes "UTF-16"
  // after raising and is accepted, while "ISO-8859-1" is not.
  const size_t close = declaration.find(declaration[open], open + 1);
  if (close == std::string::npos)
    return false;
  std::string name = declaration.substr(open + 1, close - open - 1);
  for (char& c : name)
    c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
  return name == "UTF-8" || name == "UTF-16";
}

}  // namespace

DocumentTypeCheck CheckDocumentType(std::string_view bytes) {
  for (const CodeUnits& units : kCodeUnitForms) {
    // Every byte offset is tried, not only unit boundaries. A find in any layout returns kDeclared
    // before the encoding is looked at.
    for (size_t pos = 0; pos < bytes.size(); ++pos) {
      if (HasKeywordAt(bytes, pos, units, "<!DOCTYPE"))
        return DocumentTypeCheck::kDeclared;
    }
  }
  CodeUnits units;
  size_t start = 0;
  // The search knows only these layouts. A document whose first character cannot be placed, or
  // whose declared encoding is neither UTF-8 nor UTF-16, is therefore reported as uncheckable.
  if (!DetectCodeUnits(bytes, &units, &start) ||
      !IsAcceptedEncoding(XmlDeclaration(bytes, units, start))) {
    return DocumentTypeCheck::kUncheckable;
  }
  return DocumentTypeCheck::kNone;
}

bool CreateXmlDocument(Microsoft::WRL::ComPtr<IXMLDOMDocument>* document, std::string* error) {
  using xml_internal::HresultToString;
  HRESULT hr = ::CoCreateInstance(xml_internal::kClsidDomDocument30, nullptr, CLSCTX_INPROC_SERVER,
                                  xml_internal::kIidXmlDomDocument,
                                  reinterpret_cast<void**>(document->ReleaseAndGetAddressOf()));
  if (FAILED(hr)) {
    LOG(ERROR) << "Cannot create the MSXML 3.0 DOM document: " << HresultToString(hr);
    if (error)
      *error = "Cannot create DOM document instance";
    return false;
  }
  IXMLDOMDocument* doc = document->Get();
  // All three setters run while the list is built, before any result is checked. The first failure
  // found resets |document|, so the caller never receives a half-configured one.
  for (HRESULT setting : {doc->put_async(VARIANT_FALSE), doc->put_validateOnParse(VARIANT_FALSE),
                          doc->put_resolveExternals(VARIANT_FALSE)}) {
    if (FAILED(setting)) {
      LOG(ERROR) << "Cannot configure the DOM document: " << HresultToString(setting);
      document->Reset();
      if (error)
        *error = "Cannot set the parameters on DOM document";
      return false;
    }
  }
  // A document type declaration has no place in the files read here; refusing it also refuses
  // entity expansion bombs. Not every MSXML honours the property, so the reader also refuses a
  // declaration itself (CheckDocumentType); builds that lack it leave it as is.
  Microsoft::WRL::ComPtr<IXMLDOMDocument2> doc2;
  if (SUCCEEDED(xml_internal::QueryInterfaceInto(doc, xml_internal::kIidXmlDomDocument2, doc2))) {
    xml_internal::ScopedVariant prohibit;
    prohibit.SetBool(true);
    hr = doc2->setProperty(xml_internal::ScopedBstr("ProhibitDTD").get(), prohibit.get());
    // A refusal is only logged, and the document is still handed back.
    if (FAILED(hr))
      VLOG(1) << "The DOM document does not take ProhibitDTD: " << HresultToString(hr);
  }
  return true;
}
