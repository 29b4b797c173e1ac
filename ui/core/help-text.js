// The help's sections after its shortcut list, each a heading and a paragraph in both
// languages (TextPair). Written with the Mac symbols; the page shows them as the platform
// writes them.

import { pair } from './text-pair.js';

export const HELP_TITLE = pair('Lumora/Editor Hilfe', 'Lumora/Editor Help');

export const HELP_SECTIONS = Object.freeze([
  {
    heading: pair('Ansicht', 'View'),
    text: pair('Objektschlüssel werden sortiert angezeigt. „Aufklappen“ öffnet alle Ebenen, „Zuklappen“ zeigt nur die oberste Ebene; „Ebene+“ und „Ebene−“ öffnen oder schließen eine Ebene nach der anderen. Mit ┊ schalten Sie die Einrückungslinien, mit # die Zeilennummern und mit ▐ die Minimap ein und aus. In der Minimap springen Sie per Klick oder Ziehen an eine Stelle des Dokuments.',
      'Object keys are shown sorted. “Expand” opens all levels, “Collapse” shows only the top level; “Level+” and “Level−” open or close one level at a time. ┊ switches the indent guides on and off, # the line numbers and ▐ the minimap. In the minimap, click or drag to jump to a place in the document.'),
  },
  {
    heading: pair('Navigation', 'Navigation'),
    text: pair('Die Pfadleiste über dem Baum zeigt den Weg zum ausgewählten Knoten; ein Klick auf einen Abschnitt springt dorthin. Gehe zu Pfad (⌘P) erwartet einen Pfad wie users[0].name; Gehe zu Zeile (⇧⌘L) zählt die Zeilen des vollständig aufgeklappten Baums.',
      'The path bar above the tree shows the way to the selected node; clicking a section jumps there. Go to path (⌘P) expects a path such as users[0].name; Go to line (⇧⌘L) counts the lines of the fully expanded tree.'),
  },
  {
    heading: pair('Dateien laden', 'Loading files'),
    text: pair('Öffnen Sie JSON-, JSON-Lines- (.jsonl, .ndjson) und Textdateien über „Öffnen“, per Ziehen auf das Fenster oder als Argument beim Start. Mehrere aufeinanderfolgende JSON-Werte in einer Datei werden als Liste angezeigt. Große Dateien werden in Abschnitten gelesen, Dateien über 768 MB vorab außerhalb der Oberfläche verdichtet. Während des Ladens zeigt der Statusbereich rechts in der Werkzeugleiste den Dateinamen, danach nennt die Statusleiste Knotenzahl, Größe und Ladezeit.',
      'Open JSON, JSON Lines (.jsonl, .ndjson) and text files with “Open”, by dropping them on the window or as an argument at start-up. Several consecutive JSON values in one file are shown as a list. Large files are read in sections; files over 768 MB are condensed beforehand outside the interface. While a file loads, the status area at the right of the toolbar shows its name; afterwards the status bar gives the node count, size and load time.'),
  },
  {
    heading: pair('Bearbeiten', 'Editing'),
    text: pair('Ein Doppelklick auf einen Wert (oder F2 auf der ausgewählten Zeile) öffnet ihn zum Bearbeiten, ein Doppelklick auf einen Schlüssel (oder ⇧F2) benennt ihn um; Enter übernimmt, Escape bricht ab. Eine Zahl nimmt jede gültige JSON-Zahl an; Zahlen, die eine Gleitkommazahl nicht genau fasst (lange Kennungen, -0, viele Nachkommastellen), bleiben als exakter Text erhalten, auch beim Speichern. Ein Wert null wird je nach Eingabe zu Zahl, Wahrheitswert oder Text. Ziehen Sie eine Zeile auf ein Objekt oder eine Liste, um den Knoten dorthin zu verschieben. Jeder Schritt lässt sich rückgängig machen (bis zu 50) und wiederholen; ein geändertes Dokument trägt ● im Titel.',
      'Double-clicking a value (or F2 on the selected row) opens it for editing; double-clicking a key (or ⇧F2) renames it; Enter applies, Escape cancels. A number accepts any valid JSON number; numbers a floating-point number cannot hold exactly (long identifiers, -0, many decimal places) are kept as exact text, also when saving. A null value becomes a number, a boolean or text depending on what is entered. Drag a row onto an object or a list to move the node there. Every step can be undone (up to 50) and redone; a changed document carries ● in its title.'),
  },
  {
    heading: pair('Speichern', 'Saving'),
    text: pair('„Speichern“ (⌘S) fragt nach dem Ziel. Die Endung bestimmt das Format: .jsonl und .ndjson schreiben JSON Lines, jede andere JSON mit der Einrückung und den Zeilenenden der Quelldatei. Ein unverändertes Dokument im gleichen Format wird Byte für Byte kopiert. Die Zieldatei wird erst ersetzt, wenn alles geschrieben ist.',
      '“Save” (⌘S) asks for the target. The extension decides the format: .jsonl and .ndjson write JSON Lines, any other writes JSON with the indentation and line endings of the source file. An unchanged document in the same format is copied byte for byte. The target file is replaced only once everything has been written.'),
  },
  {
    heading: pair('Statistik, Duplikate und Schema', 'Statistics, duplicates and schema'),
    text: pair('📊 Statistik (⌘I) zählt die Knoten nach Typ, nennt die größte Tiefe, die Zahl der verschiedenen Schlüssel und die 15 häufigsten Schlüssel. 🔍² Duplikate findet gleiche Datensätze in Listen, auch mit anderer Reihenfolge der Schlüssel; ein Klick auf einen Eintrag springt zum Datensatz. 📐 Schema-Validierung zeigt die Struktur des Dokuments: * markiert Schlüssel, die jeder Datensatz hat, ? solche, die manchen fehlen. Bei großen Dokumenten zeigt das Fenster den Fortschritt; Schließen bricht die Berechnung ab.',
      '📊 Statistics (⌘I) counts the nodes by type and gives the greatest depth, the number of distinct keys and the 15 most frequent keys. 🔍² Duplicates finds equal records in lists, also when their keys come in another order; clicking an entry jumps to the record. 📐 Schema validation shows the document\'s structure: * marks keys every record has, ? those some records lack. For large documents the window shows the progress; closing it cancels the computation.'),
  },
  {
    heading: pair('Bulk-Operationen', 'Bulk operations'),
    text: pair('⚡ Bulk-Operationen benennt einen Schlüssel in allen Objekten um, löscht ihn, ersetzt seinen Wert, wo er einem gesuchten JSON-Wert gleicht, oder fügt ihn mit einem Wert hinzu, wo er fehlt. „Vorschau“ zählt die Vorkommen. Hätte ein Objekt den neuen Namen schon, ändert sich nichts. Jede Operation ist ein einziger Schritt, den ⌘Z zurücknimmt.',
      '⚡ Bulk operations renames a key in all objects, deletes it, replaces its value where it equals a given JSON value, or adds it with a value where it is missing. “Preview” counts the occurrences. Where an object already has the new name, nothing changes. Each operation is a single step that ⌘Z takes back.'),
  },
  {
    heading: pair('Raw JSON', 'Raw JSON'),
    text: pair('{} Raw JSON (⌘R) zeigt den ausgewählten Knoten oder ohne Auswahl das ganze Dokument als eingerückten, farbigen JSON-Text. Angezeigt werden höchstens 500.000 Zeichen; ein längerer Text endet mit einem Hinweis.',
      '{} Raw JSON (⌘R) shows the selected node, or without a selection the whole document, as indented, coloured JSON text. At most 500,000 characters are shown; a longer text ends with a notice.'),
  },
  {
    heading: pair('Ladefehler', 'Load errors'),
    text: pair('Kann eine Datei nicht geladen werden, zeigt ein Dialog die Fehlerdetails. Sie lassen sich kopieren, und „Datei erneut auswählen…“ öffnet den Dateidialog, um den Zugriff erneut zu gewähren.',
      'If a file cannot be loaded, a dialog shows the error details. They can be copied, and “Select file again…” opens the file dialog to grant access again.'),
  },
]);

export const HELP_FOOTER = pair('Lumora/Editor – JSON-Viewer und -Editor für große Dateien', 'Lumora/Editor – JSON viewer and editor for large files');

const HelpText = Object.freeze({ HELP_TITLE, HELP_SECTIONS, HELP_FOOTER });
export default HelpText;
