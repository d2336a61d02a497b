// The work form's customer: an optional field that finds customers of the
// register as the user types (GET /api/customers?q=), a suggestion of the
// customer linked to the chosen object (GET /api/objects/<id>/customer),
// and the record's customer stored after the record itself (PUT
// /api/works/<id>/customer), since the record's own fields stay as they are.

import { h } from '/shared/office-text.js';
import { attachSuggest, clearFieldError, field, setFieldError, textInput } from '/shared/office-fields.js';
import { api } from '../api.js';
import { button, debounce } from '../ui.js';

/** The customer record `id` names, or null (none, or it cannot be loaded). */
export async function loadWorkCustomer(id) {
  try {
    return (await api.get(`/api/works/${id}/customer`)).customer;
  } catch {
    return null;
  }
}

/**
 * The customer field. `initial` is the customer to start from (or null),
 * `storedId` the customer the stored record names; `onChange` runs after
 * each change of the choice. Returns { field, attach(), value(),
 * problem(), suggestForObject(objectId), store(workId) }: attach() once the
 * field is in the document; store() resolves with "" or the message of a
 * refusal.
 */
export function createCustomerPicker({ initial = null, storedId = null, onChange = () => {} }) {
  let selected = initial ? { id: initial.id, name: initial.name } : null;
  let stored = storedId;
  let matches = [];
  const input = textInput({ id: 'work-customer', name: 'customer', placeholder: 'Meklēt klientu pēc nosaukuma vai numura', value: selected ? selected.name : '' });
  const clear = button('', {
    iconName: 'close', kind: 'quiet', title: 'Bez klienta',
    attrs: { id: 'work-customer-clear', 'aria-label': 'Noņemt klientu' },
    onClick: () => { choose(null); input.focus(); },
  });
  const suggestion = h('div', { class: 'work-customer-suggestion', id: 'work-customer-suggestion', hidden: true, attrs: { 'aria-live': 'polite' } });
  const holder = field('Klients (nav obligāts)', h('div', { class: 'work-customer-input' }, input), {
    className: 'field-customer', extra: h('div', {}, suggestion),
  });
  // The label points at the input inside the wrapper.
  holder.querySelector('label').htmlFor = 'work-customer';
  holder.querySelector('.work-customer-input').append(clear);
  let suggest = null;

  function choose(customer) {
    selected = customer ? { id: customer.id, name: customer.name } : null;
    input.value = selected ? selected.name : '';
    clear.hidden = !selected;
    clearFieldError(input);
    suggestion.hidden = true;
    onChange();
  }

  const search = debounce(async () => {
    const text = input.value.trim();
    try {
      const answer = await api.get('/api/customers', { q: text, limit: 20 });
      if (input.value.trim() !== text) return;
      matches = answer.customers || [];
    } catch {
      matches = [];
    }
    if (document.activeElement === input) suggest?.refresh();
  }, 150);

  input.addEventListener('input', () => {
    if (selected && input.value !== selected.name) {
      selected = null;
      clear.hidden = true;
      onChange();
    }
    search();
  });
  input.addEventListener('focus', () => { if (!matches.length) search(); });

  return {
    field: holder,
    attach() {
      suggest = attachSuggest(input, {
        source: () => matches.map((c, i) => ({ key: i, label: c.name, side: c.reg_number || c.address || '' })),
        onPick: (item) => choose(matches[item.key]),
      });
      clear.hidden = !selected;
    },
    value: () => (selected ? selected.id : null),
    /** The refusal of what the field holds: a text that names no chosen customer. */
    problem() {
      if (selected || input.value.trim() === '') return '';
      const message = 'Izvēlies klientu no saraksta vai notīri lauku.';
      setFieldError(input, message);
      input.focus();
      return message;
    },
    async suggestForObject(objectId) {
      let answer;
      try {
        answer = await api.get(`/api/objects/${objectId}/customer`);
      } catch {
        return;
      }
      const customer = answer.customer;
      if (!customer || (selected && selected.id === customer.id)) { suggestion.hidden = true; return; }
      suggestion.replaceChildren(
        h('span', { class: 'muted', text: `Objekta klients: ${customer.name}` }),
        button(selected ? 'Aizstāt' : 'Norādīt', { kind: 'small', attrs: { id: 'work-customer-take' }, onClick: () => choose(customer) }));
      suggestion.hidden = false;
    },
    async store(workId) {
      const id = selected ? selected.id : null;
      if (id === stored) return '';
      try {
        await api.put(`/api/works/${workId}/customer`, { customer_id: id });
        stored = id;
        return '';
      } catch (err) {
        return err.message;
      }
    },
  };
}
