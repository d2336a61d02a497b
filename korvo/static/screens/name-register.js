// The common part of the worker and object screens: a register of named rows
// with a field that adds one, a rename dialog and a delete confirmation per
// row. The screen brings its texts, its columns, the requests of its changes
// and where its rows come from; the register runs each change, shows its
// outcome or the server's refusal (a duplicate name told as a duplicate), and
// fills the table anew.

import { h, replaceChildren } from '/shared/office-text.js';
import { confirmDialog, formDialog } from '/shared/office-dialog.js';
import { button, emptyRow, messageArea, stackTable, toast } from '../ui.js';
import { duplicateAware } from '../user-text.js';

/**
 * Builds a register. Options:
 *   ids: { messages (class of the message area), table, body, input, add }
 *   texts: { placeholder, inputLabel, empty, renameTitle, renameMessage?,
 *            renameLabel, deleteTitle, deleteMessage(item), duplicate }
 *          (duplicate: the refusal of a name the register holds already)
 *   columns: [{ text, class? }], the last one being the actions column
 *   toolbarStart: nodes before the add field; wideAdd: a wider add field
 *   load(): the rows to show (may be async; a refusal is shown)
 *   rowProps(item), cells(item): the row's own properties and cells;
 *   extraActions(item): buttons between "Pārdēvēt" and "Dzēst"
 *   create(name), rename(item, name), remove(item): the changes, each
 *     resolving with an outcome { toast?, notice?, kind? } or throwing.
 * Returns { nodes, refresh(), run(change), focus() }: the toolbar, message
 * area and table to place after the screen head; refresh() loads and fills
 * the rows; run(change) runs another change the same way.
 */
export function createRegister(options) {
  const { ids, texts, columns, load, rowProps, cells, extraActions = () => null } = options;
  const messages = messageArea(ids.messages);
  const body = h('tbody', { id: ids.body });
  const nameInput = h('input', {
    type: 'text', id: ids.input, placeholder: texts.placeholder, autocomplete: 'off',
    attrs: { 'aria-label': texts.inputLabel },
  });

  async function refresh() {
    let items;
    try {
      items = await load();
    } catch (err) {
      messages.show(err.message);
      return;
    }
    replaceChildren(body);
    if (!items.length) body.append(emptyRow(columns.length, texts.empty));
    for (const item of items) {
      body.append(h('tr', rowProps(item), cells(item),
        h('td', { class: 'actions' },
          button('Pārdēvēt', { iconName: 'edit', kind: 'small', onClick: () => rename(item), attrs: { 'data-action': 'rename' } }),
          extraActions(item),
          button('Dzēst', { iconName: 'trash', kind: 'small danger', onClick: () => remove(item), attrs: { 'data-action': 'delete' } }))));
    }
    stackTable(body.closest('table'));
  }

  // What every successful change ends with: its notice (or none), the rows anew, its toast.
  async function settle(outcome = {}) {
    if (outcome.notice) messages.show(outcome.notice, outcome.kind || 'ok');
    else messages.clear();
    await refresh();
    if (outcome.toast) toast(outcome.toast);
  }

  /** Runs a change; its refusal is shown above the table. */
  async function run(change) {
    try {
      await settle(await change());
    } catch (err) {
      messages.show(duplicateAware(err, texts.duplicate));
    }
  }

  async function add() {
    await run(async () => {
      const outcome = await options.create(nameInput.value);
      nameInput.value = '';
      return outcome;
    });
    nameInput.focus();
  }

  // A refusal of the rename stays in the dialog, with the typed name.
  function rename(item) {
    return formDialog({
      title: texts.renameTitle,
      message: texts.renameMessage || '',
      fields: [{ name: 'name', label: texts.renameLabel, value: item.name }],
      submit: async (values) => {
        let outcome;
        try {
          outcome = await options.rename(item, values.name);
        } catch (err) {
          throw new Error(duplicateAware(err, texts.duplicate));
        }
        return settle(outcome);
      },
    });
  }

  async function remove(item) {
    const yes = await confirmDialog({ title: texts.deleteTitle, message: texts.deleteMessage(item), confirmText: 'Dzēst', danger: true });
    if (yes) await run(() => options.remove(item));
  }

  nameInput.addEventListener('keydown', (event) => { if (event.key === 'Enter') { event.preventDefault(); add(); } });

  const toolbar = h('div', { class: 'toolbar' }, options.toolbarStart || [],
    h('div', { class: options.wideAdd ? 'inline-add wide' : 'inline-add' }, nameInput,
      button('Pievienot', { iconName: 'plus', kind: 'primary', onClick: add, attrs: { id: ids.add } })));
  const table = h('div', { class: 'table-wrap' }, h('table', { class: 'data-table', id: ids.table },
    h('thead', {}, h('tr', {}, columns.map((c) => h('th', { class: c.class }, c.text || h('span', { class: 'sr-only', text: 'Darbības' }))))),
    body));

  return { nodes: [toolbar, messages, table], refresh, run, focus: () => nameInput.focus() };
}
