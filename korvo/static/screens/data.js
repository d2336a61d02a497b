// Dati: backup archives (list with their kind, create, restore, delete): the
// user's own and the safety backups, and beside them the automatic ones the
// service keeps in a folder of their own (each restored and deleted by its
// own route); the export of all data (a download in the browser, the
// bridge's save dialog in the desktop window) and the import of an export
// file. Restore and import replace all data, and their confirmations say
// that a safety backup is made first. Each action starts with the notices of
// earlier ones cleared.

import { h, icon, formatBytes, replaceChildren } from '/shared/office-text.js';
import { formatDateTime } from '/shared/office-date-picker.js';
import { confirmDialog } from '/shared/office-dialog.js';
import { api, request } from '../api.js';
import { loadStartupState } from '../state.js';
import { droppedLinks, droppedLinksText } from '../import-links.js';
import { callBridge, desktopApi, onBridgeChange } from '../bridge.js';
import { userText } from '../user-text.js';
import { button, emptyRow, messageArea, screenHead, setTitle, stackTable, toast } from '../ui.js';

// The kinds of backup the service names, in words.
const BACKUP_KINDS = {
  automatic: 'automātiska',
  manual: 'izveidota ar roku',
  safety: 'drošības kopija pirms atjaunošanas vai importa',
};

// The routes of an archive of each list.
const USERS_BACKUPS = '/api/backups';
const AUTOMATIC_BACKUPS = '/api/automatic-backups';
const routeOf = (backup) => `${backup.list}/${encodeURIComponent(backup.name)}`;

/** Renders the data screen. */
export async function render(container) {
  setTitle('Dati');
  const backupMessages = messageArea('backup-messages');
  const exportMessages = messageArea('export-messages');
  const importMessages = messageArea('import-messages');
  const body = h('tbody', { id: 'backups-body' });
  const kindHead = h('th', { class: 'backup-kind', text: 'Veids', hidden: true });
  const backupsTable = h('table', { class: 'data-table', id: 'backups-table' },
    h('thead', {}, h('tr', {}, h('th', { text: 'Fails' }), h('th', { text: 'Izveidots' }), kindHead, h('th', { class: 'num', text: 'Izmērs' }), h('th', {}, h('span', { class: 'sr-only', text: 'Darbības' })))),
    body);
  const clearNotices = () => { for (const area of [backupMessages, exportMessages, importMessages]) area.clear(); };

  // Both lists as one, newest first.
  async function load() {
    try {
      const [own, automatic] = await Promise.all([api.get(USERS_BACKUPS), api.get(AUTOMATIC_BACKUPS)]);
      const backups = [
        ...own.map((backup) => ({ ...backup, list: USERS_BACKUPS })),
        ...automatic.map((backup) => ({ ...backup, kind: 'automatic', list: AUTOMATIC_BACKUPS })),
      ];
      backups.sort((a, b) => (a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0));
      fill(backups);
    } catch (err) {
      backupMessages.show(err.message);
    }
  }

  function fill(backups) {
    replaceChildren(body);
    // The kind is shown once the service names it.
    const kinds = backups.some((backup) => typeof backup.kind === 'string');
    kindHead.hidden = !kinds;
    if (!backups.length) body.append(emptyRow(4, 'Vēl nav nevienas rezerves kopijas.'));
    for (const backup of backups) {
      body.append(h('tr', { dataset: { name: backup.name, kind: backup.kind ?? '' } },
        h('td', { class: 'mono backup-name', text: backup.name }),
        h('td', { class: 'nowrap', text: formatDateTime(backup.created_at) }),
        kinds ? h('td', { class: 'backup-kind', text: BACKUP_KINDS[backup.kind] || backup.kind || '—' }) : null,
        h('td', { class: 'num', text: formatBytes(backup.size) }),
        h('td', { class: 'actions' },
          button('Atjaunot', { iconName: 'restore', kind: 'small', onClick: () => restore(backup), attrs: { 'data-action': 'restore' } }),
          button('Dzēst', { iconName: 'trash', kind: 'small danger', onClick: () => remove(backup), attrs: { 'data-action': 'delete' } }))));
    }
    stackTable(backupsTable);
  }

  async function create() {
    clearNotices();
    try {
      const answer = await api.post('/api/backups');
      await load();
      backupMessages.show(`Rezerves kopija izveidota: ${answer.backup.name}`, 'ok');
    } catch (err) {
      backupMessages.show(err.message);
    }
  }

  async function restore(backup) {
    const yes = await confirmDialog({
      title: 'Atjaunot datus no rezerves kopijas?',
      message: `Visi pašreizējie dati tiks aizstāti ar rezerves kopijas ${backup.name} saturu.\n\nPirms atjaunošanas KORVO automātiski izveidos drošības rezerves kopiju no pašreizējiem datiem, lai tos varētu atgūt.`,
      confirmText: 'Atjaunot', danger: true,
    });
    if (!yes) return;
    clearNotices();
    try {
      const answer = await api.post(`${routeOf(backup)}/restore`);
      // Every list changed: the start-up state is loaded whole again.
      await Promise.all([loadStartupState(), load()]);
      backupMessages.show(`Dati atjaunoti no ${backup.name}. Drošības rezerves kopija: ${answer.safety_backup}`, 'ok');
    } catch (err) {
      // A damaged database here is the archive's.
      backupMessages.show(err.serverText !== undefined ? userText(err.serverText, { archive: true }) : err.message);
      await load();
    }
  }

  async function remove(backup) {
    const yes = await confirmDialog({ title: 'Dzēst rezerves kopiju?', message: `Dzēst rezerves kopiju ${backup.name}? To nevarēs atgūt.`, confirmText: 'Dzēst', danger: true });
    if (!yes) return;
    clearNotices();
    try {
      await api.del(routeOf(backup));
      await load();
      backupMessages.show(`Rezerves kopija ${backup.name} dzēsta.`, 'ok');
    } catch (err) {
      backupMessages.show(err.message);
      await load();
    }
  }

  // Export: the bridge's save dialog in the desktop window, a download otherwise.
  const downloadLink = h('a', { class: 'btn btn-primary', id: 'export-download', href: '/api/export', attrs: { download: '' }, on: { click: () => clearNotices() } },
    icon('download'), h('span', { text: 'Lejupielādēt eksporta failu' }));
  const bridgeButton = button('Eksportēt failā…', {
    iconName: 'download', kind: 'primary', attrs: { id: 'export-desktop' },
    onClick: async () => {
      const bridge = desktopApi();
      if (!bridge) return;
      const outcome = await callBridge(() => bridge.export_data());
      // A cancelled save dialog leaves the notices as they were.
      if (outcome.kind !== 'cancelled') clearNotices();
      if (outcome.kind === 'ok') exportMessages.show(`Dati eksportēti failā ${outcome.name}.`, 'ok');
      else if (outcome.kind === 'error') exportMessages.show(`Eksportu neizdevās saglabāt: ${outcome.message}`);
    },
  });
  const stopBridge = onBridgeChange(() => {
    const desktop = Boolean(desktopApi());
    downloadLink.hidden = desktop;
    bridgeButton.hidden = !desktop;
  });

  // Import of an export file.
  // The browser's own file input speaks the browser's language; it stays
  // hidden behind a Latvian button and the chosen file's name.
  const fileInput = h('input', { type: 'file', id: 'import-file', class: 'sr-only', accept: '.json,application/json', attrs: { 'aria-label': 'Eksporta fails' } });
  const fileName = h('span', { class: 'file-name muted', id: 'import-file-name', text: 'Fails nav izvēlēts.' });
  const fileButton = button('Izvēlēties failu…', { iconName: 'upload', onClick: () => fileInput.click(), attrs: { id: 'import-choose' } });
  fileInput.addEventListener('change', () => {
    const file = fileInput.files && fileInput.files[0];
    fileName.textContent = file ? file.name : 'Fails nav izvēlēts.';
    clearNotices();
  });
  const filePicker = h('div', { class: 'file-picker' }, fileInput, fileButton, fileName);
  const importButton = button('Importēt', { iconName: 'check', kind: 'danger', onClick: runImport, attrs: { id: 'import-run' } });
  async function runImport() {
    const file = fileInput.files && fileInput.files[0];
    if (!file) {
      importMessages.show('Vispirms izvēlies KORVO eksporta failu (.json).', 'warn');
      return;
    }
    let bytes;
    try {
      bytes = await file.arrayBuffer();
    } catch (err) {
      importMessages.show(err.message);
      return;
    }
    const dropped = droppedLinks(bytes);
    const yes = await confirmDialog({
      title: 'Importēt datus?',
      message: `Visi pašreizējie dati tiks aizstāti ar faila ${file.name} saturu.${dropped.length ? `\n\n${droppedLinksText(dropped)}` : ''}\n\nPirms importa KORVO automātiski izveidos drošības rezerves kopiju no pašreizējiem datiem, lai tos varētu atgūt.`,
      confirmText: 'Importēt', danger: true,
    });
    if (!yes) return;
    clearNotices();
    try {
      await request('POST', '/api/import', bytes);
      await Promise.all([loadStartupState(), load()]);
      importMessages.show(`Dati importēti no ${file.name}. Iepriekšējie dati ir saglabāti drošības rezerves kopijā.${dropped.length ? ` ${droppedLinksText(dropped, { done: true })}` : ''}`, 'ok');
      toast('Imports pabeigts.');
      fileInput.value = '';
      fileName.textContent = 'Fails nav izvēlēts.';
    } catch (err) {
      importMessages.show(err.message);
    }
    await load();
  }

  replaceChildren(container,
    screenHead('Dati', 'Rezerves kopijas, eksports un imports.'),
    h('div', { class: 'data-layout' },
      h('section', { class: 'panel backups-panel' },
        h('div', { class: 'panel-head' }, h('h3', { text: 'Rezerves kopijas' }),
          button('Izveidot rezerves kopiju', { iconName: 'save', kind: 'primary', onClick: create, attrs: { id: 'backup-create' } })),
        h('p', { class: 'muted', text: 'Automātiskās rezerves kopijas KORVO izveido pats katru dienu, kad to pirmo reizi palaiž, un glabā 30 jaunākās. Pārējās glabājas, līdz tās izdzēs.' }),
        backupMessages,
        h('div', { class: 'table-wrap' }, backupsTable)),
      h('section', { class: 'panel export-panel' },
          h('h3', { text: 'Eksports' }),
          h('p', { class: 'muted', text: 'Visi dati vienā JSON failā: darbi, katalogs, darbinieki, objekti un iestatījumi.' }),
          exportMessages,
          h('div', { class: 'section-actions' }, downloadLink, bridgeButton)),
      h('section', { class: 'panel import-panel' },
          h('h3', { text: 'Imports' }),
          h('p', { class: 'muted', text: 'Aizstāj visus datus ar KORVO eksporta faila saturu. Pirms importa tiek izveidota drošības rezerves kopija.' }),
          filePicker,
          importMessages,
          h('div', { class: 'section-actions' }, importButton))));
  await load();
  return { dispose: stopBridge };
}
