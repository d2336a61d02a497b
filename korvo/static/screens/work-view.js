// The document view of a saved work record, laid out as an A4 page: profile
// name, document ID, revision, date, address, workers, service lines,
// expenses, notes, surcharges, totals with VAT and the record's QR code;
// the firm, the customer and the signature lines (document-parties.js).
// Prices keep every digit they were given, with each line's total (rounded
// to cents) beside them. On paper (print.css) every page has its margins,
// the lines' header and "Lapa n no m"; the totals, the signatures and the
// footer stay together; a QR code too dense for the header is printed large
// before the totals, so that a phone still reads it. "Saglabāt PDF" goes through
// the desktop bridge in the desktop window and prints from the browser
// otherwise. The record comes from GET /api/works/<id>.

import { h, formatMoney, formatPrice, formatNumber, formatDecimalInput, replaceChildren } from '/shared/office-text.js';
import { formatDate, formatDateTime } from '/shared/office-date-picker.js';
import { api } from '../api.js';
import { isReferenceLoaded, referenceReady, setting } from '../state.js';
import { callBridge, desktopApi, onBridgeChange } from '../bridge.js';
import { button, messageArea, setTitle, toast } from '../ui.js';
import { createDocumentParties } from '../document-parties.js';

// A printed QR module of 0.42 mm (2.5 pixels at 150 dpi) still reads with a phone;
// a symbol that then needs more than the header's room goes after the lines.
const PRINT_MODULE_MM = 0.42;
const HEADER_QR_MM = 36;

// Said on the document when a price or an expense has digits finer than a cent.
const FINE_PRICE_NOTE = 'Cenas norādītas ar visām ievadītajām decimālzīmēm; rindu summas un kopsummas noapaļotas līdz centiem.';

// How many digits a formatted amount ("10,005 €") has after its decimal comma.
function centsDigits(text) {
  const match = /,(\d+)/.exec(text);
  return match ? match[1].length : 0;
}

function decimalText(value) {
  return formatDecimalInput(value);
}

function quantityText(value) {
  const n = Number(value);
  return Number.isInteger(n) ? formatNumber(n, 0) : decimalText(value);
}

// A CSS string: the text in quotation marks, with its quotation marks, backslashes and line breaks escaped.
function cssString(text) {
  return `"${String(text).replace(/[\\"]/g, '\\$&').replace(/[\n\r\f]/g, ' ')}"`;
}

/** Renders the document of record params.id. */
export async function render(container, ctx, { id }) {
  const work = await api.get(`/api/works/${id}`);
  setTitle(`Dokuments ${work.document_id}`);
  // The firm, the customer and the signatures load beside the calculation.
  const parties = createDocumentParties(work);

  const messages = messageArea('view-messages');
  const profile = h('div', { class: 'doc-profile', id: 'doc-profile', text: setting('profile_name').trim() || 'KORVO' });
  if (!isReferenceLoaded()) {
    referenceReady().then(() => { profile.textContent = setting('profile_name').trim() || 'KORVO'; }).catch(() => {});
  }

  const itemRows = (work.items || []).map((item, i) => h('tr', {},
    h('td', { class: 'num col-pos', text: String(i + 1) }),
    h('td', { class: 'mono', text: item.code }),
    h('td', { text: item.name }),
    h('td', { text: item.unit }),
    h('td', { class: 'num', text: quantityText(item.quantity) }),
    h('td', { class: 'num', text: formatPrice(item.unit_price) }),
    h('td', { class: 'center', text: item.mechanism ? 'jā' : '' }),
    // The record's answer gives each line's total as the calculation makes it.
    h('td', { class: 'num', text: typeof item.line_total === 'number' ? formatMoney(item.line_total) : '' })));

  const expenseRows = (work.expenses || []).map((e) => h('tr', {},
    h('td', { text: e.description || '—' }),
    h('td', { class: 'num', text: formatPrice(e.amount) })));

  const sumRow = (label, value, extraClass = '', key = '') => h('tr', { class: extraClass, dataset: key ? { amount: key } : {} },
    h('th', { attrs: { scope: 'row' }, text: label }), h('td', { class: 'num', text: formatMoney(value) }));

  const coefNote = Number(work.work_coefficient) > 1 ? ` (koeficients ${decimalText(work.work_coefficient)})` : '';
  const transportNote = Number(work.transport_coefficient) !== 1 && work.transport_coefficient !== 0
    ? ` (${formatPrice(work.transport_price)} × ${decimalText(work.transport_coefficient)})` : '';

  // The QR code is read as text first: its size in modules decides where and how large it is printed.
  const qr = h('img', { class: 'doc-qr', id: 'doc-qr', alt: 'Dokumenta QR kods', width: 132, height: 132 });
  const qrBox = h('figure', { class: 'doc-qr-box', id: 'doc-qr-box' }, qr, h('figcaption', { text: 'KV1 QR kods' }));
  const qrFailed = () => replaceChildren(qrBox, h('p', { class: 'faint', text: 'QR kodu neizdevās ielādēt.' }));
  qr.addEventListener('error', qrFailed);
  const header = h('header', { class: 'doc-header' },
    h('div', { class: 'doc-header-main' },
      parties.firmHead,
      profile,
      h('h1', { class: 'doc-title', text: 'Darbu uzskaites dokuments' }),
      h('dl', { class: 'doc-meta' },
        h('dt', { text: 'Dokumenta ID' }), h('dd', { class: 'mono', id: 'doc-document-id', text: work.document_id }),
        h('dt', { text: 'Versija' }), h('dd', { id: 'doc-revision-number', text: String(work.revision) }),
        h('dt', { text: 'Darba datums' }), h('dd', { id: 'doc-date', text: formatDate(work.work_date) }),
        h('dt', { text: 'Adrese' }), h('dd', { id: 'doc-address', text: work.address }),
        h('dt', { text: 'Darbinieki' }), h('dd', { id: 'doc-workers', text: (work.workers || []).join(', ') }))),
    qrBox);
  const qrSection = h('section', { class: 'doc-section doc-qr-section', hidden: true });

  // Prices are shown with every digit they were given; line totals and the
  // amounts below them are rounded to cents. A price finer than a cent says so once.
  const finePrice = [...(work.items || []).map((item) => item.unit_price), ...(work.expenses || []).map((e) => e.amount)]
    .some((value) => centsDigits(formatPrice(value)) > 2);
  const priceNote = finePrice ? h('p', { class: 'doc-price-note', id: 'doc-price-note', text: FINE_PRICE_NOTE }) : null;

  // The totals, the signatures and the footer stay together on one page
  // (print.css): the signatures are never given on a page without the amounts.
  const closing = h('div', { class: 'doc-closing' },
    h('section', { class: 'doc-section doc-totals-section' },
      h('table', { class: 'doc-totals', id: 'doc-totals' }, h('tbody', {},
        sumRow('Pakalpojumi', work.service_base, '', 'service_base'),
        sumRow('Citi izdevumi', work.expense_total, '', 'expense_total'),
        sumRow(`Tehnikas piemaksa (${decimalText(work.mechanism_rate)} %)`, work.mechanism_amount, '', 'mechanism_amount'),
        sumRow('Darba koeficienta piemaksa' + coefNote, work.work_coefficient_amount, '', 'work_coefficient_amount'),
        sumRow('Transports' + transportNote, work.transport_amount, '', 'transport_amount'),
        sumRow('Summa bez PVN', work.subtotal, 'doc-subtotal', 'subtotal'),
        sumRow(`PVN (${decimalText(work.vat_rate)} %)`, work.vat_amount, '', 'vat_amount'),
        sumRow('Kopā ar PVN', work.total, 'doc-grand-total', 'total')))),
    parties.signatureSection,
    h('footer', { class: 'doc-footer' },
      h('span', { text: `Izveidots ${formatDateTime(work.created_at)}` }),
      h('span', { text: `Labots ${formatDateTime(work.updated_at)}` }),
      h('span', { class: 'mono', text: work.document_id })));

  const sheet = h('article', { class: 'doc-sheet', id: 'doc-sheet' },
    header,
    parties.customerSection,
    h('section', { class: 'doc-section doc-lines-section' },
      h('h2', { text: 'Pakalpojumi' }),
      h('table', { class: 'doc-table', id: 'doc-lines' },
        h('thead', {}, h('tr', {},
          h('th', { class: 'num col-pos', text: 'Nr.' }), h('th', { text: 'Kods' }), h('th', { text: 'Pakalpojums' }),
          h('th', { text: 'Mērv.' }), h('th', { class: 'num', text: 'Daudzums', attrs: { 'data-short': 'Daudz.' } }), h('th', { class: 'num', text: 'Cena' }),
          h('th', { class: 'center', text: 'Tehnika', attrs: { 'data-short': 'Teh.' } }), h('th', { class: 'num', text: 'Summa' }))),
        h('tbody', {}, itemRows))),
    expenseRows.length ? h('section', { class: 'doc-section doc-expenses-section' },
      h('h2', { text: 'Citi izdevumi' }),
      h('table', { class: 'doc-table doc-expenses' },
        h('thead', {}, h('tr', {}, h('th', { text: 'Apraksts' }), h('th', { class: 'num', text: 'Summa' }))),
        h('tbody', {}, expenseRows))) : null,
    priceNote,
    work.notes && work.notes.trim() ? h('section', { class: 'doc-section doc-notes-section' },
      h('h2', { text: 'Piezīmes' }),
      h('p', { class: 'doc-notes', id: 'doc-notes', text: work.notes })) : null,
    qrSection,
    closing);

  // Each printed page names the document beside its page number: a sheet
  // of the document's own while it is shown (made in script, since the
  // page's policy allows no inline style elements).
  const pageStyle = new CSSStyleSheet();
  pageStyle.replaceSync(`@page { @bottom-left { content: ${cssString(work.document_id)}; } }`);
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, pageStyle];

  let qrUrl = null;
  async function loadQr() {
    try {
      const response = await fetch(`/api/works/${work.id}/qr?r=${work.revision}`);
      if (!response.ok) throw new Error(String(response.status));
      const svg = await response.text();
      const modules = Number(/viewBox="0 0 (\d+) /.exec(svg)?.[1]) || 0;
      const printed = Math.max(HEADER_QR_MM, modules * PRINT_MODULE_MM);
      qr.style.setProperty('--qr-print-size', `${printed}mm`);
      qr.dataset.modules = String(modules);
      if (printed > HEADER_QR_MM) {
        // Too dense for the header: printed large after the lines, shown there on screen too.
        qrBox.classList.add('is-dense');
        qrSection.append(h('h2', { text: 'QR kods' }), qrBox);
        qrSection.hidden = false;
      }
      qrUrl = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
      qr.src = qrUrl;
    } catch {
      qrFailed();
    }
  }

  async function savePdf() {
    const bridge = desktopApi();
    if (!bridge) {
      window.print();
      return;
    }
    const outcome = await callBridge(() => bridge.save_pdf(work.document_id));
    if (outcome.kind === 'ok') {
      messages.show(`PDF saglabāts: ${outcome.name}`, 'ok');
      toast(`PDF saglabāts: ${outcome.name}`);
    } else if (outcome.kind === 'error') {
      messages.show(outcome.message, 'error');
    }
  }

  const pdfButton = button('Saglabāt PDF', { iconName: 'download', kind: 'primary', onClick: savePdf, attrs: { id: 'save-pdf' } });
  const stopBridge = onBridgeChange(() => {
    pdfButton.title = desktopApi() ? 'Saglabāt dokumentu PDF failā' : 'Atver drukas logu; tur izvēlies “Saglabāt kā PDF”';
  });

  const backButton = button('Uz sarakstu', { iconName: 'back', onClick: () => ctx.navigate('darbi') });
  replaceChildren(container,
    h('div', { class: 'doc-toolbar no-print' },
      backButton,
      button('Labot', { iconName: 'edit', onClick: () => ctx.navigate(`labot/${work.id}`), attrs: { id: 'edit-work' } }),
      button('Kopēt kā jaunu', { iconName: 'plus', onClick: () => ctx.navigate(`kopija/${work.id}`), attrs: { id: 'copy-work' } }),
      h('span', { class: 'grow' }),
      button('Drukāt', { iconName: 'print', onClick: () => window.print() }),
      pdfButton),
    h('div', { class: 'no-print' }, messages),
    h('div', { class: 'doc-stage' }, sheet));
  backButton.focus();
  await Promise.all([loadQr(), parties.ready]);
  return {
    dispose: () => {
      stopBridge();
      document.adoptedStyleSheets = document.adoptedStyleSheets.filter((one) => one !== pageStyle);
      if (qrUrl) URL.revokeObjectURL(qrUrl);
    },
  };
}
