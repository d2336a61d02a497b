// The settings screen's section of the firm's details for its documents:
// name, registration and VAT payer numbers, legal address, bank, IBAN,
// phone, e-mail and logo (GET and PUT /api/firm). Each field is checked
// where it is typed (the IBAN by its check digits, the logo as a PNG or SVG
// file within the size limit) and the service's refusal is shown at the
// field it names.

import { h } from '/shared/office-text.js';
import { clearFieldError, field, setFieldError, textInput } from '/shared/office-fields.js';
import { api } from '../api.js';
import { ibanVerdict } from '../iban.js';
import { button, messageArea } from '../ui.js';

export const MAX_LOGO_BYTES = 256 * 1024;

const FIELDS = [
  ['firm_name', 'Uzņēmuma nosaukums', 'Piem., SIA “Meistari”'],
  ['firm_reg_number', 'Reģistrācijas numurs', ''],
  ['firm_vat_number', 'PVN maksātāja numurs', 'Piem., LV40003123456'],
  ['firm_address', 'Juridiskā adrese', ''],
  ['firm_bank', 'Banka', ''],
  ['firm_iban', 'IBAN', 'Piem., LV80BANK0000435195001'],
  ['firm_phone', 'Tālrunis', ''],
  ['firm_email', 'E-pasts', ''],
];

const IBAN_PROBLEMS = {
  ok: '',
  form: 'IBAN nav pareizā formā: divi burti, divi cipari un konta numurs (15–34 zīmes).',
  check_digits: 'IBAN kontrolcipari nav pareizi: pārbaudi, vai numurs ievadīts bez kļūdām.',
};

/** The refusal of an IBAN as typed, or "" when it is empty or its check digits hold. */
export function ibanProblem(text) {
  return IBAN_PROBLEMS[ibanVerdict(text)];
}

// The page's own checks of the other fields, as loose as the service's.
const CHECKS = {
  firm_iban: ibanProblem,
  firm_email: (text) => (text.trim() === '' || /^[^\s@]+@[^\s@.][^\s@]*\.[^\s@.]+$/.test(text.trim())
    ? '' : 'E-pasta adrese nav pareiza, piemēram, birojs@firma.lv.'),
  firm_phone: (text) => {
    const clean = text.trim();
    if (clean === '') return '';
    const digits = clean.replace(/\D/g, '').length;
    return /^\+?[\d ()./-]+$/.test(clean) && digits >= 3 && digits <= 20 ? '' : 'Tālruņa numurs nav pareizs.';
  },
  firm_vat_number: (text) => {
    const clean = text.replace(/\s+/g, '').toUpperCase();
    return clean === '' || /^[A-Z]{2}[A-Z0-9]{2,13}$/.test(clean) ? '' : 'PVN maksātāja numurs nav pareizs: valsts kods un numurs, piem., LV40003123456.';
  },
};

// The field a refusal of the service is about, as the route names it.
function fieldOfRefusal(err) {
  return typeof err.field === 'string' && err.field.startsWith('firm_') ? err.field : null;
}

/** The refusal of a chosen logo file, or "". */
export function logoFileProblem(file) {
  const name = file.name.toLowerCase();
  const png = file.type === 'image/png' || name.endsWith('.png');
  const svg = file.type === 'image/svg+xml' || name.endsWith('.svg');
  if (!png && !svg) return 'Logotipam jābūt PNG vai SVG attēlam.';
  if (file.size > MAX_LOGO_BYTES) return 'Logotips nedrīkst pārsniegt 256 KiB.';
  return '';
}

function readDataUrl(file, type) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^;,]*/, `data:${type}`));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

/** The firm section: { node, save(), isDirty() }; it loads its values itself. */
export function createFirmSettings() {
  const messages = messageArea('firm-messages');
  const inputs = {};
  for (const [key, , placeholder] of FIELDS) {
    inputs[key] = textInput({ id: `firm-${key.slice(5).replace(/_/g, '-')}`, name: key, placeholder: placeholder || null, maxLength: key === 'firm_address' ? 300 : 200 });
    inputs[key].disabled = true;
  }
  const logoInput = h('input', { type: 'file', id: 'firm-logo-file', class: 'sr-only', accept: 'image/png,image/svg+xml,.png,.svg', attrs: { 'aria-label': 'Logotipa attēla fails' } });
  const logoPreview = h('img', { class: 'firm-logo-preview', id: 'firm-logo-preview', alt: 'Logotipa priekšskatījums', hidden: true });
  const logoNote = h('span', { class: 'muted', id: 'firm-logo-note', text: 'Logotips nav pievienots.' });
  let logo = '';           // the data: URL to store ("" for none)
  let clean = '';

  const snapshot = () => JSON.stringify([FIELDS.map(([key]) => inputs[key].value), logo]);

  function showLogo() {
    logoPreview.hidden = !logo;
    if (logo) logoPreview.src = logo; else logoPreview.removeAttribute('src');
    logoNote.textContent = logo ? '' : 'Logotips nav pievienots.';
    removeLogo.hidden = !logo;
  }

  function fill(firm) {
    for (const [key] of FIELDS) {
      inputs[key].value = firm[key] || '';
      inputs[key].disabled = false;
      clearFieldError(inputs[key]);
    }
    logo = firm.firm_logo || '';
    showLogo();
    clean = snapshot();
  }

  function check(key) {
    const problem = CHECKS[key] ? CHECKS[key](inputs[key].value) : '';
    if (problem) setFieldError(inputs[key], problem); else clearFieldError(inputs[key]);
    return problem;
  }

  async function save() {
    let first = null;
    for (const [key] of FIELDS) if (check(key) && !first) first = inputs[key];
    if (first) {
      messages.show(`Uzņēmuma datus vēl nevar saglabāt: ${first.closest('.field').querySelector('.field-error').textContent}`);
      first.focus();
      return;
    }
    const body = { firm_logo: logo };
    for (const [key] of FIELDS) body[key] = inputs[key].value;
    try {
      fill(await api.put('/api/firm', body));
      messages.show('Uzņēmuma dati saglabāti.', 'ok');
    } catch (err) {
      const key = fieldOfRefusal(err);
      const control = key === 'firm_logo' ? logoButton : inputs[key];
      if (control) {
        setFieldError(control, err.message);
        control.focus();
      }
      messages.show(err.message);
    }
  }

  logoInput.addEventListener('change', async () => {
    const file = logoInput.files && logoInput.files[0];
    logoInput.value = '';
    clearFieldError(logoButton);
    if (!file) return;
    const problem = logoFileProblem(file);
    if (problem) {
      setFieldError(logoButton, problem);
      return;
    }
    const svg = file.type === 'image/svg+xml' || file.name.toLowerCase().endsWith('.svg');
    try {
      logo = await readDataUrl(file, svg ? 'image/svg+xml' : 'image/png');
      showLogo();
    } catch {
      setFieldError(logoButton, 'Failu neizdevās nolasīt.');
    }
  });

  const logoButton = button('Izvēlēties attēlu…', { iconName: 'upload', onClick: () => logoInput.click(), attrs: { id: 'firm-logo-choose' } });
  const removeLogo = button('Noņemt logotipu', {
    iconName: 'trash', kind: 'small quiet', attrs: { id: 'firm-logo-remove' },
    onClick: () => { logo = ''; clearFieldError(logoButton); showLogo(); },
  });
  for (const [key] of FIELDS) {
    inputs[key].addEventListener('change', () => check(key));
    inputs[key].addEventListener('input', () => { if (inputs[key].getAttribute('aria-invalid') === 'true' && !CHECKS[key]?.(inputs[key].value)) clearFieldError(inputs[key]); });
    inputs[key].addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); save(); } });
  }

  const hintOf = { firm_iban: 'Pārbauda kontrolciparus.', firm_name: 'Redzams dokumenta galvenē.' };
  const node = h('section', { class: 'panel settings-panel', id: 'firm-settings', attrs: { 'aria-labelledby': 'firm-heading' } },
    h('h3', { id: 'firm-heading', text: 'Uzņēmums' }),
    h('p', { class: 'muted', text: 'Uzņēmuma rekvizīti un logotips darbu dokumentu galvenē.' }),
    h('div', { class: 'field-row firm-fields' }, FIELDS.map(([key, label]) => field(label, inputs[key], { hint: hintOf[key] || '' }))),
    field('Logotips (PNG vai SVG, līdz 256 KiB)', logoButton, {
      className: 'firm-logo-field',
      extra: h('div', { class: 'firm-logo-row' }, logoInput, logoPreview, logoNote, removeLogo),
    }),
    messages,
    h('div', { class: 'section-actions' }, button('Saglabāt uzņēmuma datus', { iconName: 'save', kind: 'primary', onClick: save, attrs: { id: 'save-firm' } })));
  showLogo();

  api.get('/api/firm').then(fill).catch((err) => messages.show(`Uzņēmuma datus neizdevās ielādēt: ${err.message}`));
  return { node, save, isDirty: () => clean !== '' && snapshot() !== clean };
}
