// Katalogs: the catalog groups (name, prefix, entry count; create, rename,
// change prefix, delete) and the catalog entries (search, active filter,
// create with an automatic code, change, pause and resume, delete). Prices
// are read as the user types them ("1 234,50") and sent as numbers; a
// negative price is saved only after a confirmation. Every refusal is shown
// with the server's message, in a dialog under the field it is about.

import { h, formatPrice, formatPriceInput, parseDecimal, replaceChildren } from '/shared/office-text.js';
import { confirmDialog, fieldRefusal, formDialog } from '/shared/office-dialog.js';
import { api } from '../api.js';
import { button, debounce, emptyRow, messageArea, screenHead, setTitle, stackTable, toast } from '../ui.js';

// The dialog field each refusal of the catalog routes is about.
// The first that the dialog has wins.
const REFUSAL_FIELDS = [
  [/kod/i, 'code'],
  [/prefiks/i, 'prefix'],
  [/nosaukum/i, 'name'],
  [/„Cena”|\bcen/i, 'price'],
  [/grupa nav atrasta|grupa,/i, 'group_id'],
];

// Runs a change of a dialog with the fields `fields`; its refusal goes to the field it names.
async function inDialog(fields, change) {
  try {
    return await change();
  } catch (err) {
    const found = REFUSAL_FIELDS.find(([pattern, name]) => fields.includes(name) && pattern.test(err.message));
    throw found && !err.field ? fieldRefusal(found[1], err.message) : err;
  }
}

const GROUP_FIELDS = ['name', 'prefix'];
const ENTRY_FIELDS = ['group_id', 'code', 'name', 'unit', 'price'];

// The page's checks of an entry's required fields, one refusal at a time.
function checkEntry(v) {
  if (v.name.trim() === '') throw fieldRefusal('name', 'Ievadi pakalpojuma nosaukumu.');
  if (v.unit.trim() === '') throw fieldRefusal('unit', 'Ievadi mērvienību, piemēram, m, gab. vai h.');
}

// A typed price as a number; an empty one is 0. Refuses what is no number, and asks before a negative one.
async function priceOf(text) {
  if (String(text).trim() === '') return 0;
  const price = parseDecimal(text);
  if (price === null) throw fieldRefusal('price', 'Cenai jābūt skaitlim eiro, piemēram, 14,90 vai 1 234,50.');
  if (price < 0) {
    const yes = await confirmDialog({
      title: 'Negatīva cena?',
      message: `Cena ir ${formatPrice(price)}. Kataloga cenas parasti ir pozitīvas. Saglabāt tā?`,
      confirmText: 'Saglabāt tā', cancelText: 'Labot',
    });
    if (!yes) throw fieldRefusal('price', 'Cena ir negatīva; labo to vai apstiprini saglabāšanu.');
  }
  return price;
}

/** Renders the catalog screen. */
export async function render(container, ctx) {
  setTitle('Katalogs');
  const messages = messageArea('catalog-messages');
  let groups = [];
  let entries = [];
  let selectedGroup = null;   // group id that filters the entries, or null
  let activeOnly = false;

  const groupBody = h('tbody', { id: 'groups-body' });
  const entryBody = h('tbody', { id: 'entries-body' });
  const search = h('input', { type: 'search', id: 'catalog-search', placeholder: 'Meklēt pēc koda, grupas vai nosaukuma…', attrs: { 'aria-label': 'Meklēt katalogā' } });
  const allButton = h('button', { type: 'button', text: 'Visi', attrs: { 'aria-pressed': 'true', 'data-filter': 'all' } });
  const activeButton = h('button', { type: 'button', text: 'Tikai aktīvie', attrs: { 'aria-pressed': 'false', 'data-filter': 'active' } });
  const entryTitle = h('h3', { id: 'entries-title', text: 'Visi ieraksti' });
  const actionsHead = () => h('th', {}, h('span', { class: 'sr-only', text: 'Darbības' }));
  const groupsTable = h('table', { class: 'data-table', id: 'groups-table' },
    h('thead', {}, h('tr', {}, h('th', { text: 'Nosaukums' }), h('th', { text: 'Prefikss' }), h('th', { class: 'num', text: 'Ier.', attrs: { title: 'Ierakstu skaits' } }), actionsHead())),
    groupBody);
  const entriesTable = h('table', { class: 'data-table', id: 'entries-table' },
    h('thead', {}, h('tr', {},
      h('th', { text: 'Kods' }), h('th', { text: 'Pakalpojums' }), h('th', { text: 'Mērv.' }),
      h('th', { class: 'num', text: 'Cena' }), h('th', { class: 'num', text: 'Lietots' }), actionsHead())),
    entryBody);

  async function loadGroups() {
    groups = await api.get('/api/catalog_groups');
    if (selectedGroup !== null && !groups.some((g) => g.id === selectedGroup)) selectedGroup = null;
    fillGroups();
  }

  let entrySequence = 0;
  async function loadEntries() {
    const mine = ++entrySequence;
    const list = await api.get('/api/catalog', { q: search.value.trim(), active: activeOnly ? '1' : '' });
    if (mine !== entrySequence) return;
    entries = list;
    fillEntries();
  }

  async function refresh() {
    try {
      await Promise.all([loadGroups(), loadEntries()]);
    } catch (err) {
      messages.show(err.message);
    }
  }

  async function attempt(task, success) {
    try {
      await task();
      messages.clear();
      if (success) toast(success);
      await refresh();
      return true;
    } catch (err) {
      messages.show(err.message);
      return false;
    }
  }

  function fillGroups() {
    replaceChildren(groupBody);
    const allRow = h('tr', { class: selectedGroup === null ? 'is-selected group-all' : 'group-all', tabIndex: 0, on: { click: () => selectGroup(null), keydown: (e) => { if (e.key === 'Enter') selectGroup(null); } } },
      h('td', { colSpan: 2, text: 'Visas grupas' }),
      h('td', { class: 'num', text: String(groups.reduce((sum, g) => sum + (g.item_count || 0), 0)) }),
      h('td', { class: 'actions' }));
    groupBody.append(allRow);
    if (!groups.length) groupBody.append(emptyRow(4, 'Vēl nav nevienas grupas.'));
    for (const group of groups) {
      const row = h('tr', {
        class: group.id === selectedGroup ? 'is-selected' : '', tabIndex: 0, dataset: { groupId: String(group.id), prefix: group.prefix },
        on: {
          click: (event) => { if (!event.target.closest('button')) selectGroup(group.id); },
          keydown: (event) => { if (event.key === 'Enter' && event.target === row) selectGroup(group.id); },
        },
      },
      h('td', { class: 'group-name', text: group.name }),
      h('td', { class: 'mono', text: group.prefix }),
      h('td', { class: 'num', text: String(group.item_count ?? 0) }),
      h('td', { class: 'actions' },
        button('', { iconName: 'edit', kind: 'small quiet', title: 'Pārdēvēt vai mainīt prefiksu', onClick: () => editGroup(group), attrs: { 'data-action': 'edit-group', 'aria-label': `Labot grupu ${group.name}` } }),
        button('', { iconName: 'trash', kind: 'small quiet', title: 'Dzēst grupu', onClick: () => deleteGroup(group), attrs: { 'data-action': 'delete-group', 'aria-label': `Dzēst grupu ${group.name}` } })));
      groupBody.append(row);
    }
    stackTable(groupsTable);
  }

  function selectGroup(id) {
    selectedGroup = id;
    fillGroups();
    fillEntries();
  }

  function fillEntries() {
    replaceChildren(entryBody);
    const group = groups.find((g) => g.id === selectedGroup);
    entryTitle.textContent = group ? `Grupa: ${group.name}` : 'Visi ieraksti';
    const shown = entries.filter((e) => selectedGroup === null || e.group_id === selectedGroup);
    if (!shown.length) {
      entryBody.append(emptyRow(6, search.value.trim() ? 'Nekas netika atrasts.' : 'Šeit vēl nav neviena ieraksta.'));
      return;
    }
    for (const entry of shown) {
      entryBody.append(h('tr', { class: entry.active ? '' : 'is-paused', dataset: { entryId: String(entry.id), code: entry.code } },
        h('td', { class: 'mono', text: entry.code }),
        h('td', {},
          h('div', { class: 'entry-name' }, h('span', { text: entry.name }),
            entry.active ? null : h('span', { class: 'badge badge-paused', text: 'pauzēts' })),
          selectedGroup === null ? h('div', { class: 'entry-group faint', text: entry.group_name }) : null),
        h('td', { text: entry.unit }),
        h('td', { class: 'num', text: formatPrice(entry.price) }),
        h('td', { class: 'num', text: String(entry.use_count ?? 0), attrs: { title: 'Izmantots saglabātos darbos' } }),
        h('td', { class: 'actions' },
          button('', { iconName: 'edit', kind: 'small', title: 'Labot', onClick: () => editEntry(entry), attrs: { 'data-action': 'edit-entry', 'aria-label': `Labot ${entry.code}` } }),
          entry.active
            ? button('', { iconName: 'pause', kind: 'small', title: 'Pauzēt', onClick: () => setActive(entry, 0), attrs: { 'data-action': 'pause-entry', 'aria-label': `Pauzēt ${entry.code}` } })
            : button('', { iconName: 'play', kind: 'small', title: 'Atsākt', onClick: () => setActive(entry, 1), attrs: { 'data-action': 'resume-entry', 'aria-label': `Atsākt ${entry.code}` } }),
          button('', { iconName: 'trash', kind: 'small danger', title: 'Dzēst', onClick: () => deleteEntry(entry), attrs: { 'data-action': 'delete-entry', 'aria-label': `Dzēst ${entry.code}` } }))));
    }
    stackTable(entriesTable);
  }

  // ---- groups ----
  function createGroup() {
    return formDialog({
      title: 'Jauna kataloga grupa',
      fields: [
        { name: 'name', label: 'Grupas nosaukums', value: '' },
        { name: 'prefix', label: 'Kodu prefikss', value: '', hint: 'A–Z, cipari, _ un -, līdz 12 zīmēm; piem., EL' },
      ],
      confirmText: 'Izveidot',
      submit: async (v) => {
        const group = await inDialog(GROUP_FIELDS, () => api.post('/api/catalog_groups', { name: v.name, prefix: v.prefix }));
        messages.clear();
        toast(`Grupa “${group.name}” (${group.prefix}) izveidota.`);
        await refresh();
      },
    });
  }

  function editGroup(group) {
    return formDialog({
      title: `Grupa “${group.name}”`,
      message: group.item_count ? 'Prefiksu nevar mainīt, kamēr grupā ir ieraksti.' : '',
      fields: [
        { name: 'name', label: 'Grupas nosaukums', value: group.name },
        { name: 'prefix', label: 'Kodu prefikss', value: group.prefix },
      ],
      submit: async (v) => {
        await inDialog(GROUP_FIELDS, () => api.put(`/api/catalog_groups/${group.id}`, { name: v.name, prefix: v.prefix }));
        messages.clear();
        toast('Grupa saglabāta.');
        await refresh();
      },
    });
  }

  async function deleteGroup(group) {
    const yes = await confirmDialog({ title: 'Dzēst grupu?', message: `Dzēst grupu “${group.name}” (${group.prefix})?`, confirmText: 'Dzēst', danger: true });
    if (yes) await attempt(() => api.del(`/api/catalog_groups/${group.id}`), `Grupa “${group.name}” dzēsta.`);
  }

  // ---- entries ----
  const groupOptions = () => groups.map((g) => ({ value: g.id, label: `${g.name} (${g.prefix})` }));

  function createEntry() {
    if (!groups.length) {
      messages.show('Vispirms izveido kataloga grupu: ieraksta kods sākas ar grupas prefiksu.', 'warn');
      return null;
    }
    return formDialog({
      title: 'Jauns kataloga ieraksts',
      fields: [
        { name: 'group_id', label: 'Grupa', type: 'select', options: groupOptions(), value: selectedGroup ?? groups[0].id },
        { name: 'code', label: 'Kods', value: '', placeholder: 'automātiski', hint: 'Atstāj tukšu, lai kodu piešķirtu automātiski.' },
        { name: 'name', label: 'Pakalpojums', value: '' },
        { name: 'unit', label: 'Mērvienība', value: '', placeholder: 'piem., m, gab., h' },
        { name: 'price', label: 'Cena, €', value: '', inputMode: 'decimal' },
      ],
      confirmText: 'Izveidot',
      submit: async (v) => {
        checkEntry(v);
        const body = { group_id: Number(v.group_id), name: v.name, unit: v.unit, price: await priceOf(v.price) };
        if (v.code.trim()) body.code = v.code;
        const entry = await inDialog(ENTRY_FIELDS, () => api.post('/api/catalog', body));
        messages.clear();
        toast(`Ieraksts ${entry.code} izveidots.`);
        await refresh();
      },
    });
  }

  function editEntry(entry) {
    return formDialog({
      title: `Ieraksts ${entry.code}`,
      fields: [
        { name: 'group_id', label: 'Grupa', type: 'select', options: groupOptions(), value: entry.group_id },
        { name: 'code', label: 'Kods', value: entry.code, hint: 'Mainot grupu, atstāj tukšu, lai piešķirtu nākamo grupas kodu.' },
        { name: 'name', label: 'Pakalpojums', value: entry.name },
        { name: 'unit', label: 'Mērvienība', value: entry.unit },
        { name: 'price', label: 'Cena, €', value: formatPriceInput(entry.price), inputMode: 'decimal' },
      ],
      submit: async (v) => {
        checkEntry(v);
        const price = await priceOf(v.price);
        await inDialog(ENTRY_FIELDS, () => api.put(`/api/catalog/${entry.id}`, {
          group_id: Number(v.group_id), code: v.code, name: v.name, unit: v.unit, price,
        }));
        messages.clear();
        toast('Ieraksts saglabāts.');
        await refresh();
      },
    });
  }

  function setActive(entry, active) {
    return attempt(() => api.put(`/api/catalog/${entry.id}`, { active }),
      active ? `Ieraksts ${entry.code} atsākts.` : `Ieraksts ${entry.code} pauzēts.`);
  }

  async function deleteEntry(entry) {
    const yes = await confirmDialog({ title: 'Dzēst ierakstu?', message: `Dzēst kataloga ierakstu ${entry.code} “${entry.name}”?`, confirmText: 'Dzēst', danger: true });
    if (yes) await attempt(() => api.del(`/api/catalog/${entry.id}`), `Ieraksts ${entry.code} dzēsts.`);
  }

  // ---- layout ----
  const setFilter = (only) => {
    activeOnly = only;
    allButton.setAttribute('aria-pressed', String(!only));
    activeButton.setAttribute('aria-pressed', String(only));
    loadEntries().catch((err) => messages.show(err.message));
  };
  allButton.addEventListener('click', () => setFilter(false));
  activeButton.addEventListener('click', () => setFilter(true));
  const searchLater = debounce(() => loadEntries().catch((err) => messages.show(err.message)), 200);
  search.addEventListener('input', searchLater);

  replaceChildren(container,
    screenHead('Katalogs', 'Pakalpojumu cenrādis: grupas ar kodu prefiksiem un to ieraksti.', [
      button('Jauna grupa', { iconName: 'plus', onClick: createGroup, attrs: { id: 'new-group' } }),
      button('Jauns ieraksts', { iconName: 'plus', kind: 'primary', onClick: createEntry, attrs: { id: 'new-entry' } }),
    ]),
    messages,
    h('div', { class: 'catalog-layout' },
      h('section', { class: 'panel groups-panel' },
        h('h3', { text: 'Grupas' }),
        h('div', { class: 'table-wrap' }, groupsTable)),
      h('section', { class: 'panel entries-panel' },
        h('div', { class: 'panel-head' }, entryTitle),
        h('div', { class: 'toolbar' }, search, h('div', { class: 'seg', attrs: { role: 'group', 'aria-label': 'Statusa filtrs' } }, allButton, activeButton)),
        h('div', { class: 'table-wrap' }, entriesTable))));
  search.focus();
  await refresh();
  return { dispose: () => searchLater.cancel() };
}
