/*
 * Converts between entry lists or string lists and XML property lists, and reads and writes them
 * as files. Both writers go through Document for the common frame, and both parsers walk the start
 * elements and give up on the first one they do not expect, so a caller gets the whole content or
 * none. Values without a type of their own travel as raw XML: CopyElement takes them out while
 * parsing and PasteElement puts them back while writing.
 */
#include "platform/services/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <functional>

#include "platform/PrivateFiles.h"

namespace {

// Whole seconds in UTC, any fraction dropped: the epoch becomes 1970-01-01T00:00:00Z. A date
// written and read back can therefore differ from the original by less than a second.
QString DateText(PropertyList::Date date) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// The time as the clock's time point; none beyond the years it holds (about
// 1678 to 2261), where the conversion would overflow.
std::optional<PropertyList::Date> ClockTime(const QDateTime& date) {
  using std::chrono::seconds;
  // Compared in seconds, before any conversion to the clock's finer unit. The limits are cut
  // toward zero, so with a nanosecond clock the last second allowed, 9223372036, still fits once
  // multiplied out.
  const qint64 since = date.toSecsSinceEpoch();
  if (since < std::chrono::duration_cast<seconds>(PropertyList::Date::min().time_since_epoch()).count() ||
      since > std::chrono::duration_cast<seconds>(PropertyList::Date::max().time_since_epoch()).count()) {
    return std::nullopt;
  }
  return PropertyList::Date(seconds(since));
}

// A date element of text, as a value of another kind keeps it.
std::string DateElement(const QString& text) {
  QString xml;
  QXmlStreamWriter writer(&xml);
  writer.writeTextElement("date", text);
  return xml.toStdString();
}

// The document around one root element that body writes.
std::string Document(const std::function<void(QXmlStreamWriter&)>& body) {
  // body has to close each element it opens, because the writeEndElement after it closes whichever
  // element is innermost and is meant for plist.
  QString xml;
  QXmlStreamWriter writer(&xml);
  writer.setAutoFormatting(true);
  writer.writeStartDocument();
  writer.writeDTD(
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">");
  writer.writeStartElement("plist");
  writer.writeAttribute("version", "1.0");
  body(writer);
  writer.writeEndElement();
  writer.writeEndDocument();
  return xml.toStdString();
}

// An empty file gives an empty text, not none; the parsers then reject it for lack of a root
// element.
std::optional<std::string> ReadFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll().toStdString();
}

// The element the reader stands on, up to its end, as XML.
std::string CopyElement(QXmlStreamReader& reader) {
  QString xml;
  QXmlStreamWriter copy(&xml);
  // Counts open elements. For an array holding one string it goes 1, 2, 1, 0 and stops on the
  // array's own end, so the caller's next readNext moves on to what follows. Malformed XML ends
  // the loop early, and the caller's error check then discards the result.
  int depth = 0;
  do {
    if (reader.isStartElement()) ++depth;
    if (reader.isEndElement()) --depth;
    copy.writeCurrentToken(reader);
  } while (depth > 0 && !reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid);
  return xml.toStdString();
}

// An element kept by CopyElement, written again. Entity references it holds
// stay references: the element is read as part of a document whose
// definitions lie elsewhere, as the file it came from was (read alone, an
// undeclared entity would end it half written, and the rest of the file
// inside it).
void PasteElement(QXmlStreamWriter& writer, const std::string& xml) {
  QXmlStreamReader reader(QByteArray::fromStdString("<!DOCTYPE plist SYSTEM \"plist.dtd\">" + xml));
  while (!reader.atEnd()) {
    reader.readNext();
    // The document start, DTD and end tokens are left out, since the surrounding document has its
    // own.
    if (reader.isStartElement() || reader.isEndElement() || reader.isEntityReference() ||
        (reader.isCharacters() && !reader.isWhitespace()))
      writer.writeCurrentToken(reader);
  }
}

}  // namespace

std::string PropertyList::toXml(const Entries& entries) {
  return Document([&entries](QXmlStreamWriter& writer) {
    writer.writeStartElement("dict");
    // A value holds one alternative of the variant, so just one of the tests below writes an
    // element after the key. Duplicate keys are written as they come.
    for (const auto& [key, value] : entries) {
      writer.writeTextElement("key", QString::fromStdString(key));
      if (const auto* text = std::get_if<std::string>(&value))
        writer.writeTextElement("string", QString::fromStdString(*text));
      if (const auto* date = std::get_if<Date>(&value)) writer.writeTextElement("date", DateText(*date));
      if (const auto* number = std::get_if<int64_t>(&value))
        writer.writeTextElement("integer", QString::number(*number));
      if (const auto* flag = std::get_if<bool>(&value)) writer.writeEmptyElement(*flag ? "true" : "false");
      if (const auto* other = std::get_if<Other>(&value)) PasteElement(writer, other->xml);
    }
    writer.writeEndElement();
  });
}

// Expects keys and values in turn inside the root dictionary. The key is held until its value
// arrives, and entries keep the file's order, duplicates included; find then returns the first one
// of the wanted type.
std::optional<PropertyList::Entries> PropertyList::fromXml(const std::string& xml) {
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  Entries entries;
  std::optional<std::string> key;
  bool inDict = false;
  while (!reader.atEnd()) {
    // End tags, text and comments between elements are passed over. A parse error makes atEnd
    // true, which ends the loop and leaves the verdict to the check after it.
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    const QStringView name = reader.name();
    if (name == u"plist") continue;
    // Only the first dict is the root; a later one is a value and is kept as XML below.
    if (name == u"dict" && !inDict) {
      inDict = true;
      continue;
    }
    if (!inDict) return std::nullopt;
    if (name == u"key") {
      // A child element inside the text raises a reader error, so the whole parse fails.
      key = reader.readElementText().toStdString();
      continue;
    }
    if (!key) return std::nullopt;
    if (name == u"string") {
      entries.emplace_back(*key, reader.readElementText().toStdString());
    } else if (name == u"date") {
      const QString text = reader.readElementText();
      const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
      if (!date.isValid()) return std::nullopt;
      // A time the clock cannot hold stays as it was written.
      if (const std::optional<Date> time = ClockTime(date)) {
        entries.emplace_back(*key, *time);
      } else {
        // A year such as 9999 is a valid date but lies beyond the clock; it survives being written
        // back, though find for a Date will not return it.
        entries.emplace_back(*key, Other{DateElement(text)});
      }
    } else if (name == u"integer") {
      bool ok = false;
      const qint64 number = reader.readElementText().toLongLong(&ok);
      // Text that is no number, or one outside 64 bits such as 9223372036854775808, rejects the
      // whole dictionary rather than storing a wrong value.
      if (!ok) return std::nullopt;
      entries.emplace_back(*key, static_cast<int64_t>(number));
    } else if (name == u"true" || name == u"false") {
      entries.emplace_back(*key, name == u"true");
    } else if (name == u"dict" || name == u"array" || name == u"real" || name == u"data") {
      entries.emplace_back(*key, Other{CopyElement(reader)});
    } else {
      return std::nullopt;
    }
    // The key is used up, so a second value without a key of its own is refused above.
    key.reset();
  }
  // Entries gathered before an error are dropped, so a truncated file does not pass for a shorter
  // one.
  if (reader.hasError() || !inDict) return std::nullopt;
  return entries;
}

bool PropertyList::write(const std::string& path, const Entries& entries) {
  return PrivateFiles::writeFile(path, toXml(entries));
}

// None stands for an unreadable file as well as for malformed content; the caller cannot tell them
// apart.
std::optional<PropertyList::Entries> PropertyList::read(const std::string& path) {
  const std::optional<std::string> text = ReadFile(path);
  return text ? fromXml(*text) : std::nullopt;
}

std::string PropertyList::stringsToXml(const std::vector<std::string>& strings) {
  return Document([&strings](QXmlStreamWriter& writer) {
    writer.writeStartElement("array");
    for (const std::string& text : strings) writer.writeTextElement("string", QString::fromStdString(text));
    writer.writeEndElement();
  });
}

// Stricter than fromXml: a nested array or an element other than string fails the whole text. An
// empty root array gives an empty list, not none.
std::optional<std::vector<std::string>> PropertyList::stringsFromXml(const std::string& xml) {
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  std::vector<std::string> strings;
  bool inArray = false;
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    const QStringView name = reader.name();
    if (name == u"plist") continue;
    if (name == u"array" && !inArray) {
      inArray = true;
    } else if (name == u"string" && inArray) {
      strings.push_back(reader.readElementText().toStdString());
    } else {
      return std::nullopt;
    }
  }
  if (reader.hasError() || !inArray) return std::nullopt;
  return strings;
}

bool PropertyList::writeStrings(const std::string& path, const std::vector<std::string>& strings) {
  return PrivateFiles::writeFile(path, stringsToXml(strings));
}

std::optional<std::vector<std::string>> PropertyList::readStrings(const std::string& path) {
  const std::optional<std::string> text = ReadFile(path);
  return text ? stringsFromXml(*text) : std::nullopt;
}
