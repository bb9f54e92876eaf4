import { type ClassValue, clsx } from "clsx";
import { twMerge } from "tailwind-merge";

// Conditional class names; of two conflicting utilities the later wins.
export function mergeClassNames(...classNames: ClassValue[]): string {
  return twMerge(clsx(classNames));
}
