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
  let live = null; // the event stream, opened at the first subscription; settles once it is connected (or has failed)
  const token = native ? null : takeToken();

  // The bridge's address carries the session token once: it moves into this origin's own session storage (which no
  // other port can read) and out of the address bar, and goes along with every request as a header, never a cookie.
  function takeToken() {
    const TOKEN_KEY = "dornavelt-bridge-token";
    const address = new URL(window.location.href);
    const given = address.searchParams.get("token");
    if (given === null) {
      try {
        return window.sessionStorage.getItem(TOKEN_KEY);
      } catch {
        return null;
      }
    }
    try {
      window.sessionStorage.setItem(TOKEN_KEY, given);
    } catch {
      // Storage refused: the token serves this page until it reloads.
    }
    address.searchParams.delete("token");
    window.history.replaceState(window.history.state, "", address.pathname + address.search + address.hash);
    return given;
  }

  function tokenHeaders(headers) {
    return token === null ? headers : Object.assign({ "X-Dornavelt-Token": token }, headers);
  }

  function asText(error) {
    return typeof error === "string" ? error : String(error && error.message ? error.message : error);
  }

  // Calls and answers travel as JSON text, each parsed once on the other side.
  function asJson(value) {
    try {
      return JSON.stringify(value);
    } catch (error) {
      throw asText(error);
    }
  }

  function parse(text) {
    try {
      return JSON.parse(text);
    } catch (error) {
      throw asText(error);
    }
  }

  const has = (answer, key) => !!answer && Object.prototype.hasOwnProperty.call(answer, key);

  // Both hosts answer with the text of {"ok": VALUE} or {"err": TEXT}, here parsed.
  function settle(answer) {
    if (has(answer, "err")) throw answer.err;
    return answer ? answer.ok : null;
  }

  async function invoke(command, args) {
    const body = asJson({ cmd: String(command), args: args === undefined ? {} : args });
    if (native) {
      let text;
      try {
        text = await native.postMessage(body);
      } catch (error) {
        throw asText(error);
      }
      // The window answers a large value with {"fetch": PATH}: its text waits there, once, read off the main loop.
      const answer = parse(text);
      return has(answer, "fetch") ? fetchHeld(answer.fetch) : settle(answer);
    }
    const request = await post(body);
    if (request.status !== 200) throw request.responseText || "request refused with status " + request.status;
    return settle(parse(request.responseText));
  }

  async function fetchHeld(path) {
    let response;
    try {
      response = await fetch(path, { cache: "no-store" });
    } catch (error) {
      throw asText(error);
    }
    if (!response.ok) throw "answer not found at " + path;
    return parse(await response.text());
  }

  // XMLHttpRequest rather than fetch: Chromium answers it sooner, and a run of one call per skill adds that up.
  // Resolves with the finished request, whatever its status.
  function post(text) {
    return new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open("POST", "/__dornavelt/ipc");
      for (const [name, value] of Object.entries(tokenHeaders({ "Content-Type": "application/json" }))) {
        request.setRequestHeader(name, value);
      }
      request.onload = () => resolve(request);
      request.onerror = request.onabort = () => reject("Failed to fetch");
      request.send(text);
    });
  }

  // Called by the desktop host for each event; the bridge's event stream calls it too.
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

  // Reads the bridge's Server-Sent-Events stream with fetch, so that it carries the token header; a stream that ends
  // is opened again, as an EventSource would, unless the bridge refused the token.
  function openEvents(connected) {
    const RETRY_MS = 2000;
    const again = () => setTimeout(() => openEvents(() => {}), RETRY_MS);
    fetch("/__dornavelt/events", { headers: tokenHeaders({ Accept: "text/event-stream" }), cache: "no-store" }).then(
      (response) => {
        connected();
        if (!response.ok || !response.body) {
          if (response.status !== 403) again();
          return;
        }
        readEvents(response.body.getReader()).then(again, again);
      },
      () => {
        connected();
        again();
      },
    );
  }

  async function readEvents(reader) {
    const decoder = new TextDecoder();
    let pending = "";
    let name = "message";
    let data = [];
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      pending += decoder.decode(value, { stream: true });
      let end;
      while ((end = pending.indexOf("\n")) >= 0) {
        const line = pending.slice(0, end).replace(/\r$/, "");
        pending = pending.slice(end + 1);
        if (line === "") {
          if (data.length > 0) dispatch(name, data.join("\n"));
          name = "message";
          data = [];
        } else if (line.startsWith("event:")) {
          name = fieldValue(line, 6);
        } else if (line.startsWith("data:")) {
          data.push(fieldValue(line, 5));
        }
      }
    }
  }

  function fieldValue(line, nameLength) {
    const value = line.slice(nameLength);
    return value.startsWith(" ") ? value.slice(1) : value;
  }

  function dispatch(event, data) {
    if (!listeners.has(event)) return;
    let payload;
    try {
      payload = JSON.parse(data);
    } catch (error) {
      console.error(error);
      return;
    }
    deliver(event, payload);
  }

  function watch() {
    if (native || live) return;
    live = new Promise((settle) => openEvents(settle));
  }

  async function listen(event, handler) {
    const name = String(event);
    if (!/^[A-Za-z0-9\-/:_]+$/.test(name)) {
      throw "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`, and not be empty: `" + name + "`";
    }
    if (!listeners.has(name)) {
      listeners.set(name, new Map());
      watch();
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
