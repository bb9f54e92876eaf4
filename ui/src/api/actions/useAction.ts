import {
  type MutationKey,
  type QueryClient,
  type QueryKey,
  useIsMutating,
  useMutation,
  useMutationState,
} from "@tanstack/react-query";
import { useCallback, useId, useMemo } from "react";
import { queryKeys } from "../queryKeys";
import { errorText } from "../runtime";

// The key under which one instance of an action hook runs its actions: each view or pane counts only the actions
// it started itself.
export function useActionKey(hook: string): MutationKey {
  const instance = useId();
  return useMemo(() => queryKeys.actions(hook, instance), [hook, instance]);
}

// One action: a mutation under the hook's key, called with the action's own arguments. The function keeps its
// identity across renders; its promise rejects with the action's failure.
export function useAction<Args extends unknown[], Result>(mutationKey: MutationKey, action: (...args: Args) => Promise<Result>) {
  const { mutateAsync } = useMutation({ mutationKey, mutationFn: (args: Args) => action(...args) });
  return useCallback((...args: Args) => mutateAsync(args), [mutateAsync]);
}

// Pending while any action under the key runs, however many overlap; `error` is the text of the failure of the
// action started last (starting another clears it). The cache holds mutations in the order they started.
export function useActionState(mutationKey: MutationKey) {
  const isPending = useIsMutating({ mutationKey }) > 0;
  const latest = useMutationState({ filters: { mutationKey }, select: (mutation) => mutation.state }).at(-1);
  return { isPending, error: latest?.status === "error" ? errorText(latest.error) : null };
}

// Waits for a value read from the core, writes it to the cache under `key` and answers it.
export async function storeIn<T>(client: QueryClient, key: QueryKey, read: Promise<T>): Promise<T> {
  const value = await read;
  client.setQueryData(key, value);
  return value;
}
