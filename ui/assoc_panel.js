// The file-association panel under the settings button: which application opens each served
// type now, and a way to the system's chooser for it.
import { assocRowModel, describeFailure } from './core.js';

export function createAssocPanel({ panel, list, error, button, invoke }) {
  const isOpen = () => !panel.hidden;

  function showAssocError(msg) {
    error.textContent = msg;
    error.hidden = !msg;
  }

  function rowFor(entry) {
    const model = assocRowModel(entry);
    const row = document.createElement('li');
    row.className = model.ours ? 'assoc-row is-ours' : 'assoc-row';
    const ext = document.createElement('span');
    ext.className = 'assoc-ext';
    ext.textContent = model.ext;
    const app = document.createElement('span');
    app.className = 'assoc-app';
    app.title = model.tooltip;
    app.textContent = model.appText;
    if (model.sub !== null) {
      const sub = document.createElement('span');
      sub.className = 'assoc-sub';
      sub.textContent = model.sub;
      app.append(sub);
    }
    const choose = document.createElement('button');
    choose.type = 'button';
    choose.className = 'assoc-btn';
    choose.textContent = model.button;
    choose.addEventListener('click', () => chooseFor(model.ext, choose));
    row.append(ext, app, choose);
    return row;
  }

  // Asked afresh at every opening: the default may change in the system's own dialogs at any time.
  async function renderAssoc() {
    let entries = [];
    try {
      const answer = await invoke('assoc_status');
      if (Array.isArray(answer)) entries = answer;
    } catch {
      // A settings panel never stands in the reader's way: an empty list, nothing else.
    }
    list.replaceChildren(...entries.map(rowFor));
  }

  async function chooseFor(ext, choose) {
    choose.disabled = true;
    try {
      await invoke('assoc_choose', { ext });
      showAssocError('');
    } catch (err) {
      // Never swallowed: the text is the only clue to what went wrong.
      console.error('assoc_choose', ext, err);
      showAssocError(describeFailure(err));
    }
    await renderAssoc();
  }

  function toggleAssocPanel(open = panel.hidden) {
    panel.hidden = !open;
    button.setAttribute('aria-expanded', open ? 'true' : 'false');
    if (open) renderAssoc();
  }

  button.addEventListener('click', (event) => {
    // The document's own handler below would close it again at once.
    event.stopPropagation();
    toggleAssocPanel();
  });
  document.addEventListener('click', (event) => {
    if (isOpen() && !(event.target instanceof Node && panel.contains(event.target))) toggleAssocPanel(false);
  });
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && isOpen()) toggleAssocPanel(false);
  });

  return { toggleAssocPanel, renderAssoc, showAssocError, isOpen };
}
