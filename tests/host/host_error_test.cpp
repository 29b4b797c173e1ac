// The host's error table: every kind has its text, and the texts the UI and
// its users know stay as they are. This is the one place that spells them;
// every other test names the kind.
#include "host_error.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(HostError, TextsOfTheKinds) {
  const std::pair<HostError, std::string_view> fixed[] = {
      {HostError::NotSelected, "Datei nicht freigegeben. Bitte über den Dateidialog öffnen."},
      {HostError::NotSaveTarget, "Bitte das Ziel im Speicherdialog auswählen."},
      {HostError::NotReadable, "Nur JSON/TXT-Dateien können gelesen werden"},
      {HostError::NotWritable, "Nur JSON/TXT-Dateien können geschrieben werden"},
      {HostError::Metadata, "Fehler Metadaten: "},
      {HostError::CompactMetadata, "Metadaten-Fehler: "},
      {HostError::ReadingMetadata, "Fehler beim Lesen der Metadaten: "},
      {HostError::Reading, "Fehler beim Lesen: "},
      {HostError::ChunkTooLarge, "Ein Lese-Chunk darf höchstens 64 MB groß sein"},
      {HostError::OffsetPastEnd, "Der Lese-Offset liegt hinter dem Dateiende"},
      {HostError::JsonParse, "JSON-Parse-Fehler: "},
      {HostError::InvalidPath, "Ungültiger Dateipfad"},
      {HostError::NoActiveSave, "Kein aktiver Speichervorgang für diese Datei"},
      {HostError::LockFailed, "Lock-Fehler: "},
      {HostError::Opening, "Fehler beim Öffnen: "},
      {HostError::Writing, "Schreibfehler: "},
      {HostError::Flushing, "Flush-Fehler: "},
      {HostError::StagingSync, "Temporäre Datei konnte nicht synchronisiert werden: "},
      {HostError::StagingTakeOver, "Temporäre Datei konnte nicht übernommen werden: "},
      {HostError::StagingRemove, "Temporäre Datei konnte nicht entfernt werden: "},
      {HostError::FolderSync, "Verzeichnis konnte nicht synchronisiert werden: "},
      {HostError::SourceProtected,
       "Bitte einen anderen Dateinamen wählen. Die Quelldatei bleibt unverändert. / Choose a different filename; the source is protected."},
  };
  for (const auto& [kind, text] : fixed) EXPECT_EQ(error_text(kind), text) << static_cast<int>(kind);
  for (int k = 0; k <= static_cast<int>(HostError::SourceChanged); ++k)
    EXPECT_FALSE(error_text(static_cast<HostError>(k)).empty()) << k;
  EXPECT_EQ(host_error(HostError::Writing, "No space left on device (os error 28)"),
            "Schreibfehler: No space left on device (os error 28)");
  EXPECT_EQ(host_error(HostError::NotSelected), error_text(HostError::NotSelected));
}

}  // namespace
}  // namespace lumora
