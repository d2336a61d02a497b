// The texts that the service passes on from the database engine, the zip
// library and the operating system as they are (English: "database or disk
// is full", "Write error: No space left on device", "Not a zip archive"), in
// the page's Latvian words by what the user can do about them. This table
// is the one place of those words: every failure the page shows goes
// through it (user-text.js).

const DISK_FULL = 'Diskā vairs nav vietas, tāpēc darbību neizdevās pabeigt. Atbrīvo vietu diskā un mēģini vēlreiz.';

// [pattern, words, words when the text concerns an archive being restored]
const FOREIGN_TEXTS = [
  [/database is locked|database table is locked|\bSQLITE_(BUSY|LOCKED)\b/i,
    'Datubāze šobrīd ir aizņemta ar citu darbību (piemēram, rezerves kopiju, atjaunošanu vai importu). Pagaidi brīdi un mēģini vēlreiz.'],
  [/database or disk is full|\bSQLITE_FULL\b|No space left on device|Disk quota exceeded/i, DISK_FULL],
  [/disk I\/O error|\bSQLITE_IOERR|Input\/output error|^(Read|Write|Seek|Tell) error\b/i,
    'Failu neizdevās nolasīt vai ierakstīt (diska kļūda). Pārbaudi disku un mēģini vēlreiz.'],
  [/readonly database|read-only file system|Read-only archive/i,
    'Failā nevar ierakstīt: tas ir atvērts tikai lasīšanai. Pārbaudi faila vai mapes atļaujas.'],
  [/Permission denied|Operation not permitted/i, 'Piekļuve failam vai mapei ir liegta. Pārbaudi faila vai mapes atļaujas.'],
  [/unable to open database file/i, 'Datu failu neizdevās atvērt. Pārbaudi, vai datu mape ir pieejama.'],
  [/database disk image is malformed|file is not a database/i,
    'Datu fails ir bojāts. Atjauno datus no rezerves kopijas (sadaļa “Dati”).',
    'Rezerves kopijas datubāze ir bojāta vai nav SQLite datubāze. Izvēlies citu rezerves kopiju.'],
  [/Not a zip archive|Zip archive inconsistent|Premature end of file|CRC error|Compression method not supported|Compressed data invalid|Encryption method not supported|Multi-disk zip archives|(No|Wrong) password provided/i,
    'Fails nav vesels zip arhīvs, tāpēc to nevar izmantot kā rezerves kopiju.'],
  [/Malloc failure|Cannot allocate memory|std::bad_alloc/i,
    'Datoram pietrūka atmiņas šai darbībai. Aizver liekās programmas un mēģini vēlreiz.'],
  [/^\s*\[json\.exception\.parse_error\.\d+\]/, 'Fails vai pieprasījums nav derīgs JSON dokuments.'],
  [/^\s*\[json\.exception\.[a-z_]+\.\d+\]/, 'Datu struktūra nav tāda, kādu KORVO sagaida.'],
];

/**
 * The Latvian words of a foreign text, or null for a text of the service's
 * own. With `archive`, a damaged database is the archive's being restored.
 */
export function foreignText(text, { archive = false } = {}) {
  const message = String(text ?? '');
  for (const [pattern, words, archiveWords] of FOREIGN_TEXTS) {
    if (pattern.test(message)) return archive && archiveWords ? archiveWords : words;
  }
  return null;
}
