import { type QueryClient, useQueryClient } from "@tanstack/react-query";
import { useCallback, useMemo, useState } from "react";
import { errorText } from "../runtime";

// Runs an action hook's actions: pending while any is under way, `error` the text of the latest failure (a new
// start clears it). The failure is passed on to the caller.
export function usePendingRunner() {
  const [pending, setPending] = useState(0);
  const [error, setError] = useState<string | null>(null);

  const run = useCallback(async <T>(action: () => Promise<T>): Promise<T> => {
    setPending((count) => count + 1);
    setError(null);
    try {
      return await action();
    } catch (reason) {
      setError(errorText(reason));
      throw reason;
    } finally {
      setPending((count) => Math.max(0, count - 1));
    }
  }, []);

  return { run, isPending: pending > 0, error };
}

export type Run = ReturnType<typeof usePendingRunner>["run"];

// An action hook: its actions, built once per runner, cache and the given inputs, beside the runner's state.
export function useActionHook<A extends object>(
  build: (run: Run, client: QueryClient) => A,
  inputs: readonly unknown[] = [],
): A & { isPending: boolean; error: string | null } {
  const client = useQueryClient();
  const { run, isPending, error } = usePendingRunner();
  const actions = useMemo(() => build(run, client), [run, client, ...inputs]);
  return { ...actions, isPending, error };
}
