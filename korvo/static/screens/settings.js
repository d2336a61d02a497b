// Iestatījumi: the calculation settings (VAT rate, machinery rate, transport
// base), the user's name shown on the documents and the firm's details
// (firm-settings.js). The first two are shown from the page's copy of the
// settings, which each save updates from its answer. A
// value that is no number is refused at its field; a rate outside 0–100 %
// or a negative transport price is saved only after a confirmation.

import { h, formatDecimalInput, replaceChildren } from '/shared/office-text.js';
import { confirmDialog } from '/shared/office-dialog.js';
import { clearFieldError, decimalInput, field, setFieldError, textInput } from '/shared/office-fields.js';
import { api } from '../api.js';
import { serviceNumber, typedValue } from '../service-number.js';
import { referenceReady, setSettings, setting } from '../state.js';
import { button, messageArea, screenHead, setTitle, toast } from '../ui.js';
import { unusualRate } from './work-checks.js';
import { createFirmSettings } from './firm-settings.js';

const RATE_FIELDS = [
  ['vat_rate', 'PVN likme, %', 'Piem., 21'],
  ['mechanism_rate', 'Tehnikas piemaksas likme, %', 'Piem., 6'],
  ['transport_base', 'Transporta bāzes cena, €', 'Jauna darba transporta cena pēc noklusējuma'],
];

const shown = (key) => formatDecimalInput(setting(key));

// What the service reads: the number in its form, the digits as typed.
const sentText = (text) => serviceNumber(text) ?? text.trim();

/** Renders the settings screen. */
export async function render(container) {
  setTitle('Iestatījumi');
  await referenceReady().catch(() => {});
  const rateMessages = messageArea('settings-messages');
  const profileMessages = messageArea('profile-messages');
  const inputs = {};
  for (const [key] of RATE_FIELDS) inputs[key] = decimalInput({ id: `setting-${key}`, value: shown(key) });
  const profile = textInput({ id: 'setting-profile-name', value: setting('profile_name') });
  const firm = createFirmSettings();

  const rateSnapshot = () => JSON.stringify(RATE_FIELDS.map(([k]) => inputs[k].value));
  let cleanRates = rateSnapshot();
  let cleanProfile = profile.value;

  async function saveRates() {
    let refused = null;
    for (const [key, label] of RATE_FIELDS) {
      if (serviceNumber(inputs[key].value) === null) {
        const message = `${label.replace(/,.*$/, '')}: ievadi skaitli, piemēram, 21 vai 21,5.`;
        setFieldError(inputs[key], message);
        if (!refused) refused = { input: inputs[key], message };
      } else clearFieldError(inputs[key]);
    }
    if (refused) {
      refused.input.focus();
      rateMessages.show(refused.message);
      return;
    }
    const unusual = [
      unusualRate('PVN likme', inputs.vat_rate.value),
      unusualRate('Tehnikas piemaksas likme', inputs.mechanism_rate.value),
      typedValue(inputs.transport_base.value) < 0 ? 'Transporta bāzes cena ir negatīva.' : '',
    ].filter(Boolean);
    if (unusual.length) {
      const yes = await confirmDialog({
        title: 'Vai tiešām tā?',
        message: `${unusual.join('\n')}\n\nParasti šādas vērtības nav vajadzīgas. Saglabāt tā, kā ievadīts?`,
        confirmText: 'Saglabāt tā', cancelText: 'Labot',
      });
      if (!yes) return;
    }
    try {
      const body = {};
      for (const [key] of RATE_FIELDS) body[key] = sentText(inputs[key].value);
      const answer = await api.post('/api/settings', body);
      setSettings(answer.settings);
      for (const [key] of RATE_FIELDS) inputs[key].value = formatDecimalInput(answer.settings[key]);
      cleanRates = rateSnapshot();
      rateMessages.show('Aprēķina iestatījumi saglabāti.', 'ok');
    } catch (err) {
      rateMessages.show(err.message);
    }
  }

  async function saveProfile() {
    try {
      const answer = await api.post('/api/profile', { name: profile.value });
      setSettings({ profile_name: answer.name });
      profile.value = answer.name;
      cleanProfile = profile.value;
      profileMessages.show('Vārds saglabāts.', 'ok');
      toast(`Vārds saglabāts: ${answer.name}`);
    } catch (err) {
      profileMessages.show(err.message);
    }
  }

  const rateForm = h('section', { class: 'panel settings-panel' },
    h('h3', { text: 'Aprēķins' }),
    h('p', { class: 'muted', text: 'Likmes attiecas uz jauniem un labotiem darbiem; saglabātie dokumenti patur savas likmes līdz nākamajai labošanai.' }),
    h('div', { class: 'field-row' }, RATE_FIELDS.map(([key, label, hint]) => field(label, inputs[key], { hint }))),
    rateMessages,
    h('div', { class: 'section-actions' }, button('Saglabāt likmes', { iconName: 'save', kind: 'primary', onClick: saveRates, attrs: { id: 'save-settings' } })));
  const profileForm = h('section', { class: 'panel settings-panel' },
    h('h3', { text: 'Lietotājs' }),
    h('div', { class: 'field-row' }, field('Vārds, uzvārds', profile, { hint: 'Redzams dokumentu galvenē.' })),
    profileMessages,
    h('div', { class: 'section-actions' }, button('Saglabāt vārdu', { iconName: 'save', kind: 'primary', onClick: saveProfile, attrs: { id: 'save-profile' } })));
  const about = h('section', { class: 'panel settings-panel' },
    h('h3', { text: 'Instalācija' }),
    h('p', {}, h('span', { class: 'muted', text: 'Instalācijas kods: ' }), h('span', { class: 'mono', id: 'installation-code', text: setting('installation_code') || '—' })),
    h('p', { class: 'faint', text: 'Kods ir daļa no katra dokumenta ID (KV-kods-gads-numurs).' }));

  for (const [key] of RATE_FIELDS) inputs[key].addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); saveRates(); } });
  profile.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); saveProfile(); } });
  function onKey(event) {
    if ((event.ctrlKey || event.metaKey) && (event.key === 's' || event.key === 'S')) {
      event.preventDefault();
      if (profileForm.contains(document.activeElement)) saveProfile();
      else if (firm.node.contains(document.activeElement)) firm.save();
      else saveRates();
    }
  }
  document.addEventListener('keydown', onKey);

  for (const [key] of RATE_FIELDS) inputs[key].addEventListener('input', () => clearFieldError(inputs[key]));
  replaceChildren(container, screenHead('Iestatījumi'), h('div', { class: 'settings-layout' }, rateForm, profileForm, firm.node, about));
  inputs.vat_rate.focus();
  return {
    isDirty: () => rateSnapshot() !== cleanRates || profile.value !== cleanProfile || firm.isDirty(),
    dispose: () => document.removeEventListener('keydown', onKey),
  };
}
