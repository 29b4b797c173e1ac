#include "host_error.h"

namespace lumora {
namespace {

struct Entry {
  HostError kind;
  std::string_view text;
};

// In the enum's order; error_text checks it.
constexpr Entry kTexts[] = {
    {HostError::GrantsNotLoaded, "Dateifreigaben sind nicht geladen"},
    {HostError::NotSelected, "Datei nicht freigegeben. Bitte über den Dateidialog öffnen."},
    {HostError::NotSaveTarget, "Bitte das Ziel im Speicherdialog auswählen."},
    {HostError::IsFolder, "Ein Ordner ist keine Datei. Bitte eine Datei wählen."},
    {HostError::NotReadable, "Nur JSON/TXT-Dateien können gelesen werden"},
    {HostError::NotWritable, "Nur JSON/TXT-Dateien können geschrieben werden"},
    {HostError::Metadata, "Fehler Metadaten: "},
    {HostError::CompactMetadata, "Metadaten-Fehler: "},
    {HostError::ReadingMetadata, "Fehler beim Lesen der Metadaten: "},
    {HostError::Reading, "Fehler beim Lesen: "},
    {HostError::ChunkTooLarge, "Ein Lese-Chunk darf höchstens 64 MB groß sein"},
    {HostError::OffsetPastEnd, "Der Lese-Offset liegt hinter dem Dateiende"},
    {HostError::JsonParse, "JSON-Parse-Fehler: "},
    {HostError::NotRegularFile, "Keine reguläre Datei"},
    {HostError::ReplacedMeanwhile, "Die Datei wurde während des Öffnens ersetzt"},
    {HostError::InvalidPath, "Ungültiger Dateipfad"},
    {HostError::NoActiveSave, "Kein aktiver Speichervorgang für diese Datei"},
    {HostError::LockFailed, "Lock-Fehler: "},
    {HostError::Seeking, "Fehler beim Seek: "},
    {HostError::CompactMemory, "Fehler beim Anlegen des Speichers: "},
    {HostError::NoRecords, "Datei enthält keine Datensätze"},
    {HostError::NoCompactData, "Keine kompakten Daten vorhanden"},
    {HostError::CsvPartsExpected, "Ein CSV-Export erwartet seine Teile mit save_file_csv_chunk"},
    {HostError::NoCsvExport, "Kein CSV-Export für diese Datei"},
    {HostError::CsvBadJson, "Ungültiger JSON-Text für den CSV-Export"},
    {HostError::CsvCutToken, "Unvollständiges Token am Ende eines Teils des CSV-Exports"},
    {HostError::CsvLoneSurrogate, "Ein Text enthält ein einzelnes Surrogat"},
    {HostError::CsvAfterFailure, "Der CSV-Export ist nach einem Fehler nicht fortsetzbar"},
    {HostError::CsvUnfinished, "Der CSV-Export ist unvollständig"},
    {HostError::CsvStopped, "Der CSV-Export wurde abgebrochen"},
    {HostError::Opening, "Fehler beim Öffnen: "},
    {HostError::Writing, "Schreibfehler: "},
    {HostError::Flushing, "Flush-Fehler: "},
    {HostError::StagingSync, "Temporäre Datei konnte nicht synchronisiert werden: "},
    {HostError::StagingTakeOver, "Temporäre Datei konnte nicht übernommen werden: "},
    {HostError::StagingRemove, "Temporäre Datei konnte nicht entfernt werden: "},
    {HostError::FolderSync, "Verzeichnis konnte nicht synchronisiert werden: "},
    {HostError::SourceProtected,
     "Bitte einen anderen Dateinamen wählen. Die Quelldatei bleibt unverändert. / "
     "Choose a different filename; the source is protected."},
    {HostError::SourceChanged,
     "Die Quelldatei wurde seit dem Laden verändert. / The source file has changed since it was loaded."},
    {HostError::TargetChanged,
     "Die Datei wurde seit dem Laden von einem anderen Programm geändert. / "
     "The file was changed by another program since it was loaded."},
};

constexpr bool in_order() {
  for (size_t i = 0; i < std::size(kTexts); ++i)
    if (static_cast<size_t>(kTexts[i].kind) != i) return false;
  return true;
}
static_assert(in_order(), "kTexts follows the order of HostError");
static_assert(std::size(kTexts) == static_cast<size_t>(HostError::TargetChanged) + 1, "every kind has a text");

}  // namespace

std::string_view error_text(HostError kind) { return kTexts[static_cast<size_t>(kind)].text; }

std::string host_error(HostError kind, std::string_view detail) {
  std::string out(error_text(kind));
  out += detail;
  return out;
}

}  // namespace lumora
