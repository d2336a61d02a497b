// The parties of a work record's document: the firm's details with its logo
// in the head (GET /api/firm), the customer's details (GET
// /api/works/<id>/customer; a personal code masked until the user asks to
// see it), and the signature lines of the firm and the customer (and the
// worker's, printed once signed) with the signatures given on screen (GET /api/works/<id>/signatures). A signature
// given for an older revision of the record says so and offers to sign
// again. The nodes are there at once and filled when their data arrive.

import { h, replaceChildren } from '/shared/office-text.js';
import { formatDate, formatDateTime } from '/shared/office-date-picker.js';
import { api } from './api.js';
import { setting } from './state.js';
import { signDialog } from './signing.js';
import { button, toast } from './ui.js';

const ROLES = [
  { role: 'firm', title: 'Izpildītājs', dialog: 'Izpildītāja paraksts' },
  { role: 'customer', title: 'Pasūtītājs', dialog: 'Pasūtītāja paraksts' },
  // The worker's line is printed only once the worker has signed.
  { role: 'worker', title: 'Darbinieks', dialog: 'Darbinieka paraksts', printedWhenSigned: true },
];

/**
 * The text of a stale signature: given for revision `given`, the record is at
 * `current`; or, with the same revision, given while the record named another
 * customer (`customerChanged`).
 */
export function staleText(given, current, customerChanged = false) {
  if (customerChanged && given === current) return 'Paraksts dots, kad dokumentā bija norādīts cits pasūtītājs.';
  return `Paraksts dots dokumenta versijai ${given}, pašreizējā versija ir ${current}.`;
}

function firmLines(firm) {
  const lines = [];
  if (firm.firm_reg_number) lines.push(`Reģ. Nr. ${firm.firm_reg_number}`);
  if (firm.firm_vat_number) lines.push(`PVN maks. Nr. ${firm.firm_vat_number}`);
  if (firm.firm_address) lines.push(firm.firm_address);
  const bank = [firm.firm_bank, firm.firm_iban ? `IBAN ${firm.firm_iban}` : ''].filter(Boolean).join(', ');
  if (bank) lines.push(bank);
  const contact = [firm.firm_phone ? `Tālr. ${firm.firm_phone}` : '', firm.firm_email].filter(Boolean).join(', ');
  if (contact) lines.push(contact);
  return lines;
}

/**
 * The parts of the document for `work` (as GET /api/works/<id> gives it).
 * Returns { firmHead, customerSection, signatureSection, ready }: three
 * nodes to place and the promise of their first filling (never rejects;
 * what cannot be loaded is said in place).
 */
export function createDocumentParties(work) {
  const firmHead = h('div', { class: 'doc-firm', id: 'doc-firm', hidden: true });
  const customerSection = h('section', { class: 'doc-section doc-customer-section', id: 'doc-customer', hidden: true });
  const signatureSection = h('section', { class: 'doc-section doc-signatures-section', id: 'doc-signatures' });
  let firm = {};
  let customer = null;

  function showFirm() {
    const logo = firm.firm_logo
      ? h('img', { class: 'doc-logo', id: 'doc-logo', src: firm.firm_logo, alt: firm.firm_name ? `${firm.firm_name} logotips` : 'Logotips' })
      : null;
    const name = firm.firm_name ? h('div', { class: 'doc-firm-name', id: 'doc-firm-name', text: firm.firm_name }) : null;
    const lines = firmLines(firm).map((text) => h('div', { class: 'doc-firm-line', text }));
    firmHead.hidden = !logo && !name && !lines.length;
    replaceChildren(firmHead, logo, h('div', { class: 'doc-firm-text' }, name, lines));
  }

  function customerRow(label, value, extra = null) {
    return value ? [h('dt', { text: label }), h('dd', { dataset: { field: label } }, h('span', { text: value }), extra)] : [];
  }

  function showCustomer() {
    customerSection.hidden = !customer;
    if (!customer) { replaceChildren(customerSection); return; }
    const reveal = customer.personal_code_masked
      ? button('Rādīt', {
        kind: 'small quiet', title: 'Rādīt pilnu personas kodu',
        attrs: { id: 'doc-reveal-code', 'aria-label': 'Rādīt pilnu personas kodu' },
        onClick: async () => {
          try {
            customer = (await api.get(`/api/works/${work.id}/customer`, { reveal: 1 })).customer;
            showCustomer();
          } catch (err) {
            toast(err.message, { error: true });
          }
        },
      })
      : null;
    if (reveal) reveal.classList.add('no-print');
    replaceChildren(customerSection,
      h('h2', { text: 'Pasūtītājs' }),
      h('dl', { class: 'doc-meta doc-customer' },
        customerRow('Nosaukums', customer.name),
        customerRow('Reģ. Nr.', customer.reg_number),
        customerRow('Personas kods', customer.personal_code, reveal),
        customerRow('Adrese', customer.address),
        customerRow('E-pasts', customer.email),
        customerRow('Tālrunis', customer.phone)));
    const code = customerSection.querySelector('[data-field="Personas kods"] span');
    if (code) code.id = 'doc-personal-code';
  }

  function partyName(role) {
    if (role === 'firm') return firm.firm_name || setting('profile_name');
    if (role === 'customer') return customer ? customer.name : '';
    return (work.workers || []).join(', ');
  }

  function signerStart(role) {
    if (role === 'firm') return setting('profile_name');
    if (role === 'worker') return (work.workers || [])[0] || '';
    return customer ? customer.name : '';
  }

  async function sign(entry) {
    let signed;
    try {
      signed = await signDialog({ workId: work.id, role: entry.role, title: entry.dialog, name: signerStart(entry.role) });
    } catch (err) {
      toast(`Parakstu neizdevās atvērt: ${err.message}`, { error: true });
      return;
    }
    if (!signed) return;
    toast('Paraksts saglabāts.');
    await loadSignatures();
  }

  async function unsign(signature) {
    try {
      await api.del(`/api/works/${work.id}/signatures/${signature.id}`);
    } catch (err) {
      toast(err.message, { error: true });
      return;
    }
    await loadSignatures();
  }

  function signatureLine(entry, signature, current) {
    const image = signature
      ? h('img', {
        class: 'sign-image', src: `/api/works/${work.id}/signatures/${signature.id}/svg`,
        alt: `${signature.signer_name} paraksts`, width: signature.width, height: signature.height,
      })
      : null;
    const stale = signature && signature.stale
      ? h('p', { class: 'sign-stale', attrs: { role: 'status' }, text: staleText(signature.revision, current, signature.customer_changed) })
      : null;
    const actions = h('div', { class: 'sign-actions no-print' },
      button(signature ? (signature.stale ? 'Parakstīt vēlreiz' : 'Parakstīt no jauna') : 'Parakstīt ekrānā', {
        iconName: 'edit', kind: signature && !signature.stale ? 'small quiet' : 'small',
        attrs: { 'data-action': 'sign' }, onClick: () => sign(entry),
      }),
      signature ? button('Noņemt', { iconName: 'trash', kind: 'small quiet', attrs: { 'data-action': 'unsign' }, onClick: () => unsign(signature) }) : null);
    const classes = ['sign-line', signature && signature.stale ? 'is-stale' : '', entry.printedWhenSigned && !signature ? 'no-print' : ''];
    return h('div', { class: classes.filter(Boolean).join(' '), dataset: { role: entry.role } },
      h('div', { class: 'sign-role' }, h('strong', { text: entry.title }), partyName(entry.role) ? h('span', { text: partyName(entry.role) }) : null),
      h('div', { class: 'sign-box' }, image),
      h('div', { class: 'sign-caption', text: signature ? `paraksts · dots ekrānā ${formatDateTime(signature.signed_at)}, dokumenta versijai ${signature.revision}` : 'paraksts' }),
      h('dl', { class: 'sign-fields' },
        h('dt', { text: 'Vārds, uzvārds' }), h('dd', { class: 'sign-name', text: signature ? signature.signer_name : '' }),
        h('dt', { text: 'Datums' }), h('dd', {
          class: 'sign-date', text: signature ? formatDate(signature.signed_at) : '',
          attrs: signature ? { title: `Parakstīts ${formatDateTime(signature.signed_at)}` } : {},
        })),
      stale,
      actions);
  }

  function showSignatures(listing) {
    const byRole = new Map((listing.signatures || []).map((s) => [s.role, s]));
    const lines = ROLES.map((entry) => signatureLine(entry, byRole.get(entry.role) || null, listing.current_revision));
    replaceChildren(signatureSection, h('h2', { text: 'Paraksti' }), h('div', { class: 'sign-lines' }, lines));
  }

  async function loadSignatures() {
    try {
      showSignatures(await api.get(`/api/works/${work.id}/signatures`));
    } catch (err) {
      showSignatures({ signatures: [], current_revision: work.revision });
      signatureSection.append(h('p', { class: 'faint no-print', text: `Parakstus neizdevās ielādēt: ${err.message}` }));
    }
  }

  showSignatures({ signatures: [], current_revision: work.revision });
  const ready = Promise.all([
    api.get('/api/firm').then((answer) => { firm = answer || {}; }).catch(() => { firm = {}; }),
    api.get(`/api/works/${work.id}/customer`).then((answer) => { customer = answer.customer; }).catch(() => { customer = null; }),
  ]).then(() => {
    showFirm();
    showCustomer();
    return loadSignatures();
  });
  return { firmHead, customerSection, signatureSection, ready };
}
