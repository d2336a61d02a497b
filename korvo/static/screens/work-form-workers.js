// The work form's workers: the chosen names as chips, a field that adds a
// name typed or picked from the active workers, and buttons for the
// active workers not chosen yet. A name is taken once, letter case and
// accents as typed, whatever its case in a later try.

import { h, replaceChildren, searchKey, looseKey, cleanName } from '/shared/office-text.js';
import { attachSuggest, textInput } from '/shared/office-fields.js';
import { state } from '../state.js';
import { button, toast } from '../ui.js';

// The most active workers offered as buttons.
const QUICK_LIMIT = 16;

/**
 * Makes the workers' section with the names `initial`. `onChange()` runs
 * after each change of the names. Returns { section, input, names(),
 * add(name), takeTyped(), refresh(), attach() }: `input` is the field a
 * problem of the workers is shown at; add() returns false for an empty
 * name or one taken already; takeTyped() adds what the field holds, as a
 * save takes it; refresh() shows the active workers anew once the page's
 * list of them is up to date; attach() once the section is in the document.
 */
export function createWorkerPicker({ initial = [], onChange = () => {} } = {}) {
  const workers = [...initial];
  const chips = h('div', { class: 'chips', id: 'work-workers', attrs: { 'aria-live': 'polite' } });
  const input = textInput({ id: 'worker-input', placeholder: 'Vārds, uzvārds' });
  const quick = h('div', { class: 'quick-workers' });
  const taken = () => new Set(workers.map((w) => searchKey(w)));

  function render() {
    replaceChildren(chips);
    if (!workers.length) chips.append(h('span', { class: 'faint', text: 'Nav izvēlēts neviens darbinieks.' }));
    workers.forEach((name, index) => {
      chips.append(h('span', { class: 'chip', dataset: { worker: name } },
        h('span', { text: name }),
        h('button', {
          type: 'button', text: '×', attrs: { 'aria-label': `Noņemt ${name}`, title: 'Noņemt' },
          on: { click: () => { workers.splice(index, 1); render(); onChange(); input.focus(); } },
        })));
    });
    replaceChildren(quick);
    const chosen = taken();
    const free = state.workers.filter((w) => !chosen.has(searchKey(w.name)));
    if (free.length) {
      quick.append(h('span', { class: 'muted', text: 'Aktīvie: ' }));
      for (const w of free.slice(0, QUICK_LIMIT)) {
        quick.append(h('button', {
          type: 'button', class: 'btn btn-small btn-quiet quick-worker', text: '+ ' + w.name,
          on: { click: () => add(w.name) },
        }));
      }
    }
  }

  function add(name) {
    const clean = cleanName(name);
    if (!clean) return false;
    if (workers.some((w) => searchKey(w) === searchKey(clean))) {
      toast(`${clean} jau ir pievienots.`);
      return false;
    }
    workers.push(clean);
    render();
    onChange();
    return true;
  }

  // Adds the typed name; the field is emptied once it is taken.
  function addTyped() {
    if (add(input.value)) input.value = '';
  }

  const addButton = button('Pievienot', { iconName: 'plus', onClick: () => { addTyped(); input.focus(); } });
  const section = h('section', { class: 'panel form-section', attrs: { 'aria-labelledby': 'workers-heading' } },
    h('h3', { id: 'workers-heading', text: 'Darbinieki' }),
    chips,
    h('div', { class: 'worker-add' },
      h('div', { class: 'worker-input-wrap' },
        h('label', { class: 'sr-only', htmlFor: 'worker-input', text: 'Pievienot darbinieku' }), input),
      addButton),
    quick);
  render();

  return {
    section,
    input,
    names: () => [...workers],
    add,
    takeTyped() {
      if (input.value.trim()) addTyped();
    },
    refresh: render,
    attach() {
      attachSuggest(input, {
        source: (text) => {
          const term = looseKey(text.trim());
          const chosen = taken();
          return state.workers
            .filter((w) => !chosen.has(searchKey(w.name)) && (!term || looseKey(w.name).includes(term)))
            .map((w) => ({ key: w.id, label: w.name }));
        },
        onPick: (item) => { add(item.label); input.value = ''; },
      });
      // After the suggestions' own keys: Enter on a shown suggestion picks it instead.
      input.addEventListener('keydown', (event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          addTyped();
        }
      });
    },
  };
}
