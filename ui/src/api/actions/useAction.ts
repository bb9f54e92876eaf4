import { type QueryClient, type QueryKey, useIsMutating, useMutation } from "@tanstack/react-query";
import { useCallback, useId, useMemo } from "react";
import { useLatestCallback } from "../../lib/useLatestCallback";
import { queryKeys } from "../queryKeys";
import { errorText } from "../runtime";

export interface Actions {
  // Runs one action as a call of this instance's mutation.
  run: <Result>(action: () => Promise<Result>) => Promise<Result>;
  // Pending while any of this instance's actions runs, however many overlap; `error` is the text of the failure of
  // the action started last (starting another clears it).
  state: { isPending: boolean; error: string | null };
}

// The actions of one instance of an action hook: each view or pane counts only the actions it started itself. They
// all run through one mutation, whose own state is therefore that of the action started last; the count of running
// mutations under the instance's key covers the ones started before it.
export function useActions(hook: string): Actions {
  const instance = useId();
  const mutationKey = useMemo(() => queryKeys.actions(hook, instance), [hook, instance]);
  const { mutateAsync, status, error } = useMutation({
    mutationKey,
    mutationFn: (action: () => Promise<unknown>) => action(),
  });
  const running = useIsMutating({ mutationKey });
  const run = useCallback(
    <Result,>(action: () => Promise<Result>) => mutateAsync(action) as Promise<Result>,
    [mutateAsync],
  );
  const state = useMemo(
    () => ({ isPending: running > 0, error: status === "error" ? errorText(error) : null }),
    [running, status, error],
  );
  return { run, state };
}

// One action, called with its own arguments. The function keeps its identity across renders and runs the latest
// action given; its promise rejects with the action's failure.
export function useAction<Args extends unknown[], Result>(actions: Actions, action: (...args: Args) => Promise<Result>) {
  return useLatestCallback((...args: Args) => actions.run(() => action(...args)));
}

// Waits for a value read from the core, writes it to the cache under `key` and answers it.
export async function storeIn<T>(client: QueryClient, key: QueryKey, read: Promise<T>): Promise<T> {
  const value = await read;
  client.setQueryData(key, value);
  return value;
}
