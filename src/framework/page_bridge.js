// The page's side of the framework: window.__DORNAVELT__, put in front of the page's own scripts by every front end.
//   invoke(command, args)  -> Promise of the command's value; rejects with the bare error text (a string)
//   listen(event, handler) -> Promise of a function that ends the subscription, once events can arrive;
//                             handler gets {event, id, payload}
//   window.startDragging(), window.toggleMaximize(), window.setDecorations(on), window.setTitleBarStyle(style)
// An element carrying data-dornavelt-drag-region drags the window; a double click on it toggles maximising.
(() => {
  "use strict";
  if (window.__DORNAVELT__) return;

  // In the desktop window the host answers through a script message handler; otherwise through the loopback bridge.
  const native = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.dornavelt;
  const listeners = new Map(); // event name -> Map(listener id -> handler)
  let nextListenerId = 1;
  let events = null; // the bridge's EventSource, opened at the first subscription
  let live = null; // settles once that stream is connected (or has failed once), since the bridge keeps no events

  function asText(error) {
    return typeof error === "string" ? error : String(error && error.message ? error.message : error);
  }

  function settle(answer) {
    if (answer && Object.prototype.hasOwnProperty.call(answer, "err")) throw answer.err;
    return answer ? answer.ok : null;
  }

  async function invoke(command, args) {
    const body = { cmd: String(command), args: args === undefined ? {} : args };
    if (native) {
      let answer;
      try {
        answer = await native.postMessage(body);
      } catch (error) {
        throw asText(error);
      }
      return settle(answer);
    }
    let response;
    try {
      response = await fetch("/__dornavelt/ipc", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
        credentials: "same-origin",
      });
    } catch (error) {
      throw asText(error);
    }
    if (!response.ok) throw (await response.text()) || "request refused with status " + response.status;
    return settle(await response.json());
  }

  // Called by the desktop host for each event; the bridge's EventSource calls it too.
  function deliver(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const [id, handler] of Array.from(handlers)) {
      try {
        handler({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  function watch(event) {
    if (native) return;
    if (!events) {
      events = new EventSource("/__dornavelt/events");
      live = new Promise((settle) => {
        events.addEventListener("open", settle, { once: true });
        events.addEventListener("error", settle, { once: true });
      });
    }
    events.addEventListener(event, (message) => deliver(event, JSON.parse(message.data)));
  }

  async function listen(event, handler) {
    const name = String(event);
    if (!/^[A-Za-z0-9\-/:_]+$/.test(name)) {
      throw "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`, and not be empty: `" + name + "`";
    }
    if (!listeners.has(name)) {
      listeners.set(name, new Map());
      watch(name);
    }
    const id = nextListenerId++;
    listeners.get(name).set(id, handler);
    // Events sent before the stream is connected never reach the page: resolve only once it is.
    if (!native) await live;
    return () => {
      const handlers = listeners.get(name);
      if (handlers) handlers.delete(id);
    };
  }

  const windowCalls = {
    startDragging: () => invoke("plugin:window|start_dragging", {}),
    toggleMaximize: () => invoke("plugin:window|internal_toggle_maximize", {}),
    setDecorations: (decorations) => invoke("plugin:window|set_decorations", { decorations: !!decorations }),
    setTitleBarStyle: (style) => invoke("plugin:window|set_title_bar_style", { style: String(style) }),
  };

  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute("data-dornavelt-drag-region")) {
      return;
    }
    e.preventDefault();
    (e.detail === 2 ? windowCalls.toggleMaximize() : windowCalls.startDragging()).catch(() => {});
  });

  Object.defineProperty(window, "__DORNAVELT__", {
    value: Object.freeze({ invoke, listen, window: Object.freeze(windowCalls), __deliver: deliver }),
    configurable: false,
    enumerable: false,
    writable: false,
  });
})();
