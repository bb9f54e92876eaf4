import type { DornaveltBridge } from "../api/runtime";

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

// Stands in for the core's page bridge: records every call, answers from a table (a missing command rejects with
// the core's text), and delivers events to the page's listeners.
export function installFakeBridge(answers: Record<string, Answer> = {}) {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<(event: { event: string; id: number; payload: unknown }) => void>>();
  const fake: DornaveltBridge = {
    async invoke(command, args = {}) {
      calls.push({ command, args });
      if (!(command in answers)) throw `command ${command} not found`;
      const answer = answers[command];
      return typeof answer === "function" ? await (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
    },
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    window: {
      startDragging: async () => null,
      toggleMaximize: async () => null,
      setDecorations: async () => null,
      setTitleBarStyle: async () => null,
    },
  };
  window.__DORNAVELT__ = fake;
  return {
    calls,
    commands: () => calls.map((call) => call.command),
    emit(event: string, payload: unknown) {
      for (const handler of listeners.get(event) ?? []) handler({ event, id: 0, payload });
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
    remove: () => {
      delete window.__DORNAVELT__;
    },
  };
}
