/*
 * Builds the host's error texts: a compile-time table holds a German and an English text per kind,
 * and the functions below look a kind up and append a detail to it. The kind's numeric value is
 * the row index, so a lookup needs no search. Two static_asserts tie the table to the enum, which
 * is why the lookups carry no bounds check of their own. Callers that need a plain German string
 * use host_error; both fail overloads build the two languages side by side and hand them on as one
 * Error.
 */
#include "host_error.h"

namespace lumora {
namespace {

// One row of the table. The views point at string literals, which live as long as the program, so
// a view returned by a lookup never dangles.
struct Entry {
  HostError kind;
  std::string_view text;  // German, as logs and tests read it
  // Keeps the German text's form: a prefix kind ends in ": " here too, because a detail is
  // appended directly to either one.
  std::string_view en;
};

// In the enum's order; error_text checks it. A few German texts carry their
// English half after " / " since before the page chose a language; they keep it.
constexpr Entry kTexts[] = {
    {HostError::GrantsNotLoaded, "Dateifreigaben sind nicht geladen",
     "File access grants are not loaded"},
    {HostError::NotSelected, "Datei nicht freigegeben. Bitte über den Dateidialog öffnen.",
     "File access not granted. Please open the file through the file dialog."},
    {HostError::NotSaveTarget, "Bitte das Ziel im Speicherdialog auswählen.",
     "Please choose the destination in the save dialog."},
    {HostError::IsFolder, "Ein Ordner ist keine Datei. Bitte eine Datei wählen.",
     "A folder is not a file. Please choose a file."},
    {HostError::NotReadable, "Nur JSON/TXT-Dateien können gelesen werden",
     "Only JSON/TXT files can be read"},
    {HostError::NotWritable, "Nur JSON/TXT-Dateien können geschrieben werden",
     "Only JSON/TXT files can be written"},
    {HostError::Metadata, "Fehler Metadaten: ",
     "Metadata error: "},
    {HostError::CompactMetadata, "Metadaten-Fehler: ",
     "Metadata error: "},
    {HostError::ReadingMetadata, "Fehler beim Lesen der Metadaten: ",
     "Error reading the metadata: "},
    {HostError::Reading, "Fehler beim Lesen: ",
     "Error reading: "},
    {HostError::ChunkTooLarge, "Ein Lese-Chunk darf höchstens 64 MB groß sein",
     "A read chunk may be at most 64 MB"},
    {HostError::OffsetPastEnd, "Der Lese-Offset liegt hinter dem Dateiende",
     "The read offset lies past the end of the file"},
    {HostError::JsonParse, "JSON-Parse-Fehler: ",
     "JSON parse error: "},
    {HostError::NotRegularFile, "Keine reguläre Datei",
     "Not a regular file"},
    {HostError::ReplacedMeanwhile, "Die Datei wurde während des Öffnens ersetzt",
     "The file was replaced while it was being opened"},
    {HostError::InvalidPath, "Ungültiger Dateipfad",
     "Invalid file path"},
    {HostError::NoActiveSave, "Kein aktiver Speichervorgang für diese Datei",
     "No save in progress for this file"},
    {HostError::LockFailed, "Lock-Fehler: ",
     "Lock error: "},
    {HostError::Seeking, "Fehler beim Seek: ",
     "Error seeking: "},
    {HostError::CompactMemory, "Fehler beim Anlegen des Speichers: ",
     "Error allocating memory: "},
    {HostError::NoRecords, "Datei enthält keine Datensätze",
     "The file contains no records"},
    {HostError::NoCompactData, "Keine kompakten Daten vorhanden",
     "No compact data available"},
    {HostError::CsvPartsExpected, "Ein CSV-Export erwartet seine Teile mit save_file_csv_chunk",
     "A CSV export expects its parts through save_file_csv_chunk"},
    {HostError::NoCsvExport, "Kein CSV-Export für diese Datei",
     "No CSV export for this file"},
    {HostError::CsvBadJson, "Ungültiger JSON-Text für den CSV-Export",
     "Invalid JSON text for the CSV export"},
    {HostError::CsvCutToken, "Unvollständiges Token am Ende eines Teils des CSV-Exports",
     "Incomplete token at the end of a part of the CSV export"},
    {HostError::CsvLoneSurrogate, "Ein Text enthält ein einzelnes Surrogat",
     "A text contains a lone surrogate"},
    {HostError::CsvAfterFailure, "Der CSV-Export ist nach einem Fehler nicht fortsetzbar",
     "The CSV export cannot continue after an error"},
    {HostError::CsvUnfinished, "Der CSV-Export ist unvollständig",
     "The CSV export is incomplete"},
    {HostError::CsvStopped, "Der CSV-Export wurde abgebrochen",
     "The CSV export was cancelled"},
    {HostError::Opening, "Fehler beim Öffnen: ",
     "Error opening: "},
    {HostError::Writing, "Schreibfehler: ",
     "Write error: "},
    {HostError::Flushing, "Flush-Fehler: ",
     "Flush error: "},
    {HostError::StagingSync, "Temporäre Datei konnte nicht synchronisiert werden: ",
     "The temporary file could not be synced: "},
    {HostError::StagingTakeOver, "Temporäre Datei konnte nicht übernommen werden: ",
     "The temporary file could not be moved into place: "},
    {HostError::StagingRemove, "Temporäre Datei konnte nicht entfernt werden: ",
     "The temporary file could not be removed: "},
    {HostError::FolderSync, "Verzeichnis konnte nicht synchronisiert werden: ",
     "The folder could not be synced: "},
    {HostError::SourceProtected,
     "Bitte einen anderen Dateinamen wählen. Die Quelldatei bleibt unverändert. / "
     "Choose a different filename; the source is protected.",
     "Choose a different filename; the source is protected."},
    {HostError::SourceChanged,
     "Die Quelldatei wurde seit dem Laden verändert. / The source file has changed since it was loaded.",
     "The source file has changed since it was loaded."},
    {HostError::TargetChanged,
     "Die Datei wurde seit dem Laden von einem anderen Programm geändert. / "
     "The file was changed by another program since it was loaded.",
     "The file was changed by another program since it was loaded."},
};

// Compares each row's kind with the row's index: GrantsNotLoaded is 0 and must be row 0, IsFolder
// is 3 and must be row 3. Swapping two rows or inserting one in the wrong place makes it false.
constexpr bool in_order() {
  for (size_t i = 0; i < std::size(kTexts); ++i)
    if (static_cast<size_t>(kTexts[i].kind) != i) return false;
  return true;
}
// A misplaced row stops the build here; otherwise error_text would answer the text of a
// neighbouring kind.
static_assert(in_order(), "kTexts follows the order of HostError");
// The order check alone would accept a table whose last rows are absent, so the length is compared
// too: TargetChanged is 39, hence 40 rows. A kind added after TargetChanged must take its place in
// this line, since the check counts only up to the kind named here.
static_assert(std::size(kTexts) == static_cast<size_t>(HostError::TargetChanged) + 1, "every kind has a text");

}  // namespace

// Indexes the table directly, so `kind` must be one of the named enumerators; a number cast from
// elsewhere could read past the end.
std::string_view error_text(HostError kind) { return kTexts[static_cast<size_t>(kind)].text; }

std::string_view error_text_en(HostError kind) { return kTexts[static_cast<size_t>(kind)].en; }

// German only. No separator is added, so the prefix must bring its own: Reading with the detail
// "EIO" gives "Fehler beim Lesen: EIO". With the default empty detail the text comes back
// unchanged.
std::string host_error(HostError kind, std::string_view detail) {
  std::string out(error_text(kind));
  out += detail;
  return out;
}

// The same detail goes behind both prefixes, which suits system texts that exist in one language.
// The inner fail takes two strings, and a string does not convert to HostError, so this is another
// overload and not a recursion.
Error fail(HostError kind, std::string_view detail) {
  std::string en(error_text_en(kind));
  en += detail;
  return fail(host_error(kind, detail), std::move(en));
}

// Keeps the languages apart when errors are layered: detail.text follows the German prefix,
// detail.english() the English one. Reading around a NotRegularFile error reads "Fehler beim
// Lesen: Keine reguläre Datei" in German.
Error fail(HostError kind, const Error& detail) {
  std::string en(error_text_en(kind));
  en += detail.english();
  return fail(host_error(kind, detail.text), std::move(en));
}

}  // namespace lumora
